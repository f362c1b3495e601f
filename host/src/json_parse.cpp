/*
 * Parses JSON text into an ordered tree after a linear scan of its bracket depth, which needs no
 * recursion itself.
 */
#include "json_parse.h"

#include <string>

namespace glimra {

bool json_depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
  // Runs before parsing, so text that is both too deep and malformed reports the depth.
  if (!json_depth_within(text)) {
    return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("not valid JSON");
  return value;
}

}  // namespace glimra
