// The HTTP relay command, on libcurl.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace glimra {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  // In the order the page's JSON object listed them.
  std::vector<std::pair<std::string, std::string>> headers;
};

// {status, body}; every status is an answer, only a failed exchange an error.
Result<nlohmann::ordered_json> http_request(const HttpRequest& request);

}  // namespace glimra
