/*
 * Finds where an open descriptor really is by reading its /proc/self/fd link, and opens files
 * beneath a folder so that links cannot lead out of it. open_within lets the kernel enforce the
 * bound through openat2. Once that call is turned down, a process-wide flag sends it and later
 * ones to open_within_checked, which opens first and compares real paths afterwards.
 */
#include "commands/real_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "commands/fs_util.h"

namespace glimra::fsutil {

std::optional<std::string> real_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path silently, so a full buffer may hold only part of it: 255 bytes fit
    // in 256, while 256 are read again with room for 512.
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
  // The "/" check keeps siblings out: root "/a/b" takes "/a/b/c" but not "/a/bc".
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

namespace {

// Cleared once the system turns openat2 down (before Linux 5.6, or a filter).
std::atomic<bool> openat2_works{true};

}  // namespace

UniqueFd open_within(int root_fd, std::string_view root_real, const char* rel, int flags) {
  if (openat2_works.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd, rel, &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
      return UniqueFd(static_cast<int>(fd));
    // Relaxed order is enough, as the flag guards no other data; racing threads at worst repeat
    // the refused call.
    openat2_works.store(false, std::memory_order_relaxed);
  }
  return open_within_checked(root_fd, root_real, rel, flags);
}

UniqueFd open_within_checked(int root_fd, std::string_view root_real, const char* rel, int flags) {
  UniqueFd fd(::openat(root_fd, rel, flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fd;
  const auto real = real_path(fd.get());
  if (!real || !lies_within(*real, root_real)) return UniqueFd();
  return fd;
}

}  // namespace glimra::fsutil
