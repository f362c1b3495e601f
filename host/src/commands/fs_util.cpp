/*
 * Reports failures as plain errno values, 0 meaning success, which os_error can turn into an
 * Error. Only a direct call to close shows its error; the destructor and move assignment drop it.
 */
#include "commands/fs_util.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace glimra::fsutil {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return fail(os_error_text(code)); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, a self-move would close the descriptor it should keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  // Makes a second close, or the destructor after one, a harmless no-op.
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails; never retry it.
  const int rc = ::close(release());
  return rc == 0 || errno == EINTR ? 0 : errno;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Nothing was written and errno is not set, so looping on could spin forever.
    if (n == 0) return EIO;
    // After 4 of 10 bytes, the next pass writes the remaining 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace glimra::fsutil
