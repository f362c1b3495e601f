// JSON text the host takes in (a request's arguments, a peer's message)
// parsed with a bound on nesting: a tree nested a hundred thousand deep
// parses fine but overflows the stack of anything that walks it
// recursively afterwards (copies, serialisation).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "result.h"

namespace glimra {

inline constexpr int kMaxJsonDepth = 64;

// Whether no array or object in `text` lies more than `max_depth` levels
// deep. Looks at brackets outside strings only; says nothing of validity.
bool json_depth_within(std::string_view text, int max_depth = kMaxJsonDepth);

// Fails with "nested deeper than 64 levels" or "not valid JSON".
Result<nlohmann::ordered_json> parse_json(std::string_view text);

}  // namespace glimra
