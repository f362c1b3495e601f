#include "commands/file_head.h"

#include "commands/files.h"

namespace glimra {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// UTF-16 code units of valid UTF-8: one per character, two past U+FFFF.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_continuation(c)) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

FileHead head_of(std::string_view utf8, std::size_t max_bytes) {
  FileHead head;
  for (std::size_t i = 0; i < utf8.size(); i++) {
    if (utf8[i] == '\n' || (utf8[i] == '\r' && (i + 1 == utf8.size() || utf8[i + 1] != '\n'))) head.lines++;
  }
  std::size_t end = utf8.size();
  if (end <= max_bytes) {
    head.whole = true;
  } else {
    end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(utf8[end]))) end--;
    // A "\r\n" stays together: cut before it, so the head's last line is the one it ends.
    if (end > 0 && utf8[end - 1] == '\r' && utf8[end] == '\n') end--;
  }
  head.text.assign(utf8.substr(0, end));
  // The line the head stops in runs from the last break before `end` to the next one after.
  std::size_t start = head.text.find_last_of("\r\n");
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t stop = utf8.find_first_of("\r\n", end);
  if (stop == std::string_view::npos) stop = utf8.size();
  head.last_length = utf16_length(utf8.substr(start, stop - start));
  return head;
}

Result<FileHead> read_file_head(const std::string& root, const std::string& rel_path, std::size_t max_bytes) {
  auto text = read_file(root, rel_path);
  if (!text) return fail(text.error());
  return head_of(*text, max_bytes);
}

}  // namespace glimra
