// The UTF-8 check of read_file against the lossy decoder on any bytes: text
// is valid exactly when the decoder leaves it unchanged, and what the
// decoder answers is always valid.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/utf8_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = glimra::fsutil::is_valid_utf8(bytes);
  const std::string lossy = glimra::fsutil::utf8_lossy(bytes);
  if (valid != (lossy == bytes)) std::abort();
  if (!glimra::fsutil::is_valid_utf8(lossy)) std::abort();
  // Overlong leads, surrogates and code points past U+10FFFF are never valid.
  for (std::size_t i = 0; valid && i < size; ++i) {
    if (data[i] == 0xC0 || data[i] == 0xC1 || data[i] >= 0xF5) std::abort();
    if (i + 1 == size) break;
    if (data[i] == 0xED && data[i + 1] >= 0xA0) std::abort();
    if (data[i] == 0xF4 && data[i + 1] >= 0x90) std::abort();
  }
  return 0;
}
