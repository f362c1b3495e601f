#include "commands/real_path.h"

#include <fcntl.h>
#include <unistd.h>

#include "commands/fs_util.h"

namespace glimra::fsutil {

std::optional<std::string> real_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      break;
    }
    out.resize(out.size() * 2);
  }
  // Not a path on this file system (a socket, a deleted file): unknown.
  if (out.empty() || out.front() != '/') return std::nullopt;
  return out;
}

std::optional<std::string> real_dir_path(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return real_path(fd.get());
}

bool lies_within(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with('/');
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace glimra::fsutil
