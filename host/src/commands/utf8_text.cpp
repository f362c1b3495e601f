#include "commands/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace glimra::fsutil {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`; 0 when there is none, with
// `bad` set to how many bytes to replace by one U+FFFD.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 2;
  } else if (c == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    need = 3, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      bad = j - i;
      return 0;
    }
    const auto d = static_cast<unsigned char>(s[j]);
    const bool fits = k == 0 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
    if (!fits) {
      bad = j - i;
      return 0;
    }
  }
  return j - i;
}

// Where the run of ASCII bytes that starts at `i` ends, eight bytes at a
// time: most text is ASCII, and a byte at a time costs ~3 ns per byte.
std::size_t ascii_end(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & kHigh) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t i = ascii_end(bytes, 0); i < bytes.size(); i = ascii_end(bytes, i)) {
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  std::size_t plain = 0;  // start of the run still to copy as it is
  std::size_t bad = 0;
  for (std::size_t i = ascii_end(bytes, 0); i < bytes.size(); i = ascii_end(bytes, i)) {
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n != 0) {
      i += n;
      continue;
    }
    if (plain == 0) out.reserve(bytes.size() + kReplacement.size());
    out.append(bytes, plain, i - plain);
    out += kReplacement;
    i += bad;
    plain = i;
  }
  out.append(bytes, plain, bytes.size() - plain);
  return out;
}

}  // namespace glimra::fsutil
