// What the relay is asked to do and within which bounds: the types every
// layer of the relay shares, so that none reaches up to the command itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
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
  // A JSON-RPC id (number or string): an event-stream response ends as soon
  // as the response with this id has arrived in it.
  std::optional<nlohmann::ordered_json> until_jsonrpc_id = std::nullopt;
};

// Bounds that keep a silent server from holding a request forever.
struct HttpLimits {
  // From the start of a request until the connection (and TLS) is up.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // Longest quiet spell, with no byte going out or coming in.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(120)};
  // The whole call, every redirect included: a server that trickles a byte
  // just inside each quiet spell holds a worker no longer than this.
  std::chrono::milliseconds total_timeout{std::chrono::minutes(5)};
  // Of the answer's JSON text, which escapes a control byte to six: the
  // body alone is stopped at this many raw bytes as it arrives.
  std::size_t max_answer_bytes = std::size_t{64} << 20;
};

struct HttpOptions {
  HttpLimits limits;
  EnvLookup env;  // empty: the process environment
};

}  // namespace glimra
