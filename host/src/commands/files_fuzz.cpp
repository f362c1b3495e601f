// join_under_root on any text: an accepted path stays beneath the root, and
// nothing with "..", a leading separator, a drive, share or device prefix is
// accepted. Checked here by splitting the way Windows does, independently
// of the code under test.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files.h"

namespace {

std::vector<std::string_view> split_windows(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '/' || rel[i] == '\\') {
      parts.push_back(rel.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rel(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kRoot = "/proj";
  const auto joined = glimra::join_under_root(kRoot, rel);
  if (!joined) {
    if (joined.error() != "unsafe path component in " + std::string(rel)) std::abort();
    return 0;
  }
  // Accepted: no rooted, drive, share or device start...
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) std::abort();
  if (rel.size() >= 2 && is_letter(rel[0]) && rel[1] == ':') std::abort();
  // ...no step up, so the path can never climb out of the root...
  for (std::string_view part : split_windows(rel)) {
    if (part == "..") std::abort();
  }
  // ...and the result is the root with the path appended unchanged.
  if (*joined != std::string(kRoot) + "/" + std::string(rel)) std::abort();
  return 0;
}
