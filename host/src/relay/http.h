// The HTTP relay command, on libcurl: the page's requests to the dev server
// and the knowledge service, made by the host.
#pragma once

#include <nlohmann/json.hpp>

#include "relay/types.h"
#include "result.h"

namespace glimra {

// {status, body}; every status is an answer, only a failed exchange an error.
Result<nlohmann::ordered_json> http_request(const HttpRequest& request, const HttpOptions& options = {});

}  // namespace glimra
