// Small POSIX file helpers for the project-file commands: system error texts,
// an owning descriptor and complete writes.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace glimra::fsutil {

// "<system text> (os error <code>)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);
Error os_error(int code);

// Paths go to the kernel as C strings: an embedded NUL would silently cut
// them short, so such a path is refused as an invalid argument.
bool has_nul(std::string_view path);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now and reports the close error (0 when fine), which for a
  // written file may be the first sign that the data did not land.
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `data`, going on after short writes and interruptions.
// 0, or the errno of the failing write.
int write_all(int fd, std::string_view data);

}  // namespace glimra::fsutil
