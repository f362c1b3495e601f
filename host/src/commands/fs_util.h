// Small POSIX file helpers for the project-file commands: system error texts,
// an owning descriptor, directory creation, whole-file replacement and
// single-write appends.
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

// The directory part of a path ("." for a bare name).
std::string parent_dir(const std::string& path);

// mkdir -p: creates the directory and every missing ancestor; an existing
// directory (or link to one) is fine.
Result<Unit> create_dir_all(const std::string& path);

// Replaces the file's whole content without ever leaving it half-written: the
// data goes to a temporary file in the same directory, is flushed to disk and
// renamed over the target. An existing file keeps its permission bits; a new
// one gets the usual 0666 less the umask. On failure the old file is left as
// it was and the temporary file is removed. A link in the last component is
// replaced, not written through.
Result<Unit> replace_file(const std::string& path, std::string_view contents);

// Appends `record` to the file (created when missing) with one write in
// append mode, so records from several writers never mix inside one another.
// Only a regular file is accepted; a link in the last component is refused.
Result<Unit> append_record(const std::string& path, std::string_view record);

}  // namespace glimra::fsutil
