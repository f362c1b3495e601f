// The first screen of a large file before the rest: its head, with what the
// page needs to lay the whole file out from it (how many lines it has, and
// how long the line the head stops in is), so nothing moves when the rest
// arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.h"

namespace glimra {

// A file whose text is at most this long comes whole in one answer.
inline constexpr std::size_t kFileHeadBytes = 64 * 1024;

struct FileHead {
  std::string text;  // the whole text, or its first bytes up to a character's end
  bool whole = false;
  // Lines as the page counts them: "\r\n", a lone "\r" and "\n" each end
  // one, and a final break is followed by a last, empty line.
  std::size_t lines = 1;
  // UTF-16 code units of the whole line that `text` ends in, in the file.
  std::size_t last_length = 0;
};

// `utf8` must be valid UTF-8 (as read_file answers it).
FileHead head_of(std::string_view utf8, std::size_t max_bytes = kFileHeadBytes);

// read_file's checks on the whole file, and its head.
Result<FileHead> read_file_head(const std::string& root, const std::string& rel_path,
                                std::size_t max_bytes = kFileHeadBytes);

}  // namespace glimra
