// UTF-8 checks for file names and file contents, which reach the page as
// JSON text and so must be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace glimra::fsutil {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 unchanged; each invalid sequence (its maximal valid prefix, or
// one stray byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace glimra::fsutil
