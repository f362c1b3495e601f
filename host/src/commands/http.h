// The HTTP relay command, on libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace glimra {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  // In the order the page's JSON object listed them.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Bounds that keep a silent server from holding a request forever.
struct HttpLimits {
  // From the start of a request until the connection (and TLS) is up.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // Longest quiet spell, with no byte going out or coming in.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(120)};
  std::size_t max_body_bytes = std::size_t{64} << 20;
};

// Reads one environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct HttpOptions {
  HttpLimits limits;
  EnvLookup env;  // empty: the process environment
};

// {status, body}; every status is an answer, only a failed exchange an error.
Result<nlohmann::ordered_json> http_request(const HttpRequest& request, const HttpOptions& options = {});

}  // namespace glimra
