// One request and its response on a libcurl handle: the relay's redirect
// loop calls this once per hop.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relay/http_proxy.h"
#include "relay/http_url.h"
#include "relay/types.h"
#include "result.h"

namespace glimra::http {

struct Hop {
  std::string method;                                        // upper case, a token
  ParsedUrl url;                                             // http or https, no credentials
  std::vector<std::pair<std::string, std::string>> headers;  // already valid
  std::optional<std::string> body;
};

struct Reply {
  long status = 0;
  std::string body;  // raw bytes; empty for a redirect that will be followed
  // The final head's fields in arrival order: names lower case, the values
  // of a repeated name joined with ", ".
  std::vector<std::pair<std::string, std::string>> headers;
  // Set for a 301, 302, 303, 307 or 308 whose Location resolves.
  std::optional<ParsedUrl> redirect;
};

// How far one hop may go.
struct HopBounds {
  HttpLimits limits;
  std::chrono::steady_clock::time_point deadline;  // of the whole call
  // With an event-stream response: stop once this JSON-RPC id's response is in.
  std::optional<nlohmann::ordered_json> until_jsonrpc_id;
};

// "response too large (more than 64 MiB)", for the limit given.
std::string too_large(std::size_t limit);

// Settings shared by every hop of one call; a refused one is returned.
CURLcode configure_client(CURL* easy, const HttpLimits& limits);

// Sends the hop and reads its response. Failures carry the relay's texts:
// "error sending request for url (…)" before the response head has arrived,
// "error decoding response body" after, and too_large() for a body past the
// answer's limit.
Result<Reply> exchange(CURL* easy, const Hop& hop, const ProxySetting& proxy, const HopBounds& bounds);

}  // namespace glimra::http
