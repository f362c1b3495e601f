// The HTTP relay command, on libcurl: the page's requests to the dev server
// and the knowledge service, made by the host.
#pragma once

#include "json_text.h"
#include "relay/types.h"
#include "result.h"

namespace glimra {

// Answers the JSON text of {status, body, headers}: the final response's
// status code, its body decoded as UTF-8 (malformed sequences become
// U+FFFD), and its header fields as an object of lower-case names in
// arrival order, the values of a repeated name joined with ", ". Every
// status is an answer, only a failed exchange an error. An answer whose
// text would pass the limit fails with "response too large (more than
// 64 MiB)".
Result<JsonText> http_request(const HttpRequest& request, const HttpOptions& options = {});

}  // namespace glimra
