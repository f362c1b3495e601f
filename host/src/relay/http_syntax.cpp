/*
 * Checks and builds the pieces of a request head: methods, field names, field values and the Basic
 * credential. normalize_method() decodes its input as UTF-8, converts it to upper case character
 * by character and lets is_token() judge the result. The functions share no changing state and do
 * not consult the locale.
 */
#include "relay/http_syntax.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace glimra::http {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The view leaves out the literal's closing NUL, so a zero byte is not matched.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The only non-ASCII characters whose upper case is plain ASCII (Unicode
// SpecialCasing and UnicodeData); every other one stays non-ASCII and so can
// never be part of a token.
struct AsciiUpper {
  char32_t code;
  std::string_view upper;
};
constexpr std::array<AsciiUpper, 10> kAsciiUppers{{
    {0x00DF, "SS"},
    {0x0131, "I"},
    {0x017F, "S"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
}};

// Decodes one UTF-8 sequence at s[i]; 0 on malformed input.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (c < 0x80) {
    out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, out = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, out = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, out = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 9F starts as 3 and becomes 3 * 64 + 31 = 0xDF.
    out = (out << 6) | (d & 0x3F);
  }
  // Overlong forms would smuggle ASCII letters past the check.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by sequence length. E0 81 81 decodes to 0x41, an "A" spread over three bytes,
  // and is refused because it lies below 0x800.
  if (out < kMin[len] || out > 0x10FFFF) return 0;
  return len;
}

}  // namespace

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// "post" gives "POST", and U+00DF gives "SS" through the table. Malformed UTF-8, an unmapped
// non-ASCII character, a non-token character or an empty method gives nullopt.
std::optional<std::string> normalize_method(std::string_view method) {
  std::string upper;
  upper.reserve(method.size());
  for (std::size_t i = 0; i < method.size();) {
    char32_t cp = 0;
    const std::size_t n = decode_utf8(method, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      continue;
    }
    bool mapped = false;
    for (const auto& m : kAsciiUppers) {
      if (m.code == cp) {
        upper += m.upper;
        mapped = true;
        break;
      }
    }
    if (!mapped) return std::nullopt;
  }
  if (!is_token(upper)) return std::nullopt;
  return upper;
}

// Refusing CR and LF keeps a value from starting a header line of its own. An empty value, tabs
// and bytes from 0x80 up pass.
bool is_field_value(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  plain.reserve(user.size() + 1 + password.size());
  plain.append(user).append(":").append(password);

  std::string out = "Basic ";
  std::size_t i = 0;
  // Three bytes make four characters: "a:b" is 61 3A 62 and becomes "YTpi".
  for (; i + 3 <= plain.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(plain[i]) << 16) |
                            (static_cast<unsigned char>(plain[i + 1]) << 8) |
                            static_cast<unsigned char>(plain[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes left over are padded with "=": "a:" gives "YTo=", and the lone ":" of two
  // empty arguments gives "Og==".
  const std::size_t rest = plain.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(plain[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Folds A to Z alone; all other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace glimra::http
