#include "json_text.h"

#include <cstdint>
#include <cstring>

#include "commands/utf8_text.h"

namespace glimra {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is a control, '"' or '\\': the bit tricks
// of "Bit Twiddling Hacks" (a zero byte, a byte below n), exact for whether
// any byte matches.
bool needs_escape(std::uint64_t w) {
  const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return (below_space | zero_in(w ^ (kOnes * '"')) | zero_in(w ^ (kOnes * '\\'))) != 0;
}

// Whether any of the eight bytes lies past ASCII's printable range (DEL or
// a byte of a longer UTF-8 sequence).
bool beyond_ascii(std::uint64_t w) {
  const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return ((w & kHighs) | zero_in(w ^ (kOnes * 0x7F))) != 0;
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_string(std::string& out, const std::string& s) {
  if (fsutil::is_valid_utf8(s)) {
    append_json_string(out, s);
  } else {
    out += dump(nlohmann::ordered_json(s));
  }
}

// The library's dump, but strings (a relayed body, a file's text: often
// megabytes) go through append_json_string, which copies runs that need no
// escape whole: about six times faster on a MiB.
void append_value(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::ordered_json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    default:
      out += dump(value);
  }
}

}  // namespace

JsonText to_json_text(const nlohmann::ordered_json& value) {
  JsonText out;
  append_value(out.text, value);
  return out;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The one body of both string writers; `kAscii` escapes every character
// past ASCII as well.
template <bool kAscii>
void append_string_as(std::string& out, std::string_view utf8) {
  out.reserve(out.size() + utf8.size() + 2);
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Eight bytes at a time past what needs no escape.
    while (i + 8 <= utf8.size()) {
      std::uint64_t word;
      std::memcpy(&word, utf8.data() + i, 8);
      if (needs_escape(word) || (kAscii && beyond_ascii(word))) break;
      i += 8;
    }
    if (i >= utf8.size()) break;
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && (!kAscii || c < 0x7F)) continue;
    out.append(utf8, plain, i - plain);
    if (kAscii && c > 0x7F) {
      // A whole sequence, as one or two UTF-16 units. Callers pass valid
      // UTF-8; a sequence cut short by the end is written as U+FFFD.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + length > utf8.size()) {
        append_u_escape(out, 0xFFFD);
        plain = i = utf8.size();
        break;
      }
      std::uint32_t point = c & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (utf8[i + k] & 0x3F);
      if (point >= 0x10000) {
        point -= 0x10000;
        append_u_escape(out, 0xD800 + (point >> 10));
        append_u_escape(out, 0xDC00 + (point & 0x3FF));
      } else {
        append_u_escape(out, point);
      }
      i += length - 1;
      plain = i + 1;
      continue;
    }
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(utf8, plain, utf8.size() - plain);
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) { append_string_as<false>(out, utf8); }

void append_json_string_ascii(std::string& out, std::string_view utf8) { append_string_as<true>(out, utf8); }

std::size_t json_string_size(std::string_view utf8) {
  std::size_t size = utf8.size() + 2;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 1;
    } else if (c < 0x20) {
      size += 5;
    }
  }
  return size;
}

}  // namespace glimra
