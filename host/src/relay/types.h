// What the relay is asked to do and within which bounds: the types every
// layer of the relay shares, so that none reaches up to the command itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env_lookup.h"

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

struct HttpOptions {
  HttpLimits limits;
  EnvLookup env;  // empty: the process environment
};

}  // namespace glimra
