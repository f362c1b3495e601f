// Answers cross to the page as JSON text: the host serialises once, on the
// thread that ran the command, and the page parses once. Objects keep the
// key order they were written in.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace glimra {

// A complete JSON text, as opposed to a string value that still needs
// quoting.
struct JsonText {
  std::string text;
  // Set when `text` holds a string's own characters, not yet quoted: a
  // file's text goes to the page as it is, which spares escaping megabytes
  // here and parsing them there.
  bool plain_string = false;
};

// Compact JSON; invalid UTF-8 in strings becomes U+FFFD rather than failing.
JsonText to_json_text(const nlohmann::ordered_json& value);

// Appends `utf8` as a quoted JSON string, escaping what JSON requires and
// nothing else, as nlohmann's compact dump does. The input must be valid
// UTF-8.
void append_json_string(std::string& out, std::string_view utf8);

// The same with every character past ASCII written as a \u escape (two for
// one past the basic plane). The page then holds the text one byte per
// character: a single wider character would otherwise double a whole
// answer's string and make carrying it to the page several times slower.
void append_json_string_ascii(std::string& out, std::string_view utf8);

// How many bytes append_json_string adds for `utf8`, quotes included.
std::size_t json_string_size(std::string_view utf8);

}  // namespace glimra
