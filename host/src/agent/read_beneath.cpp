/*
 * Opens a file by walking its path one name at a time from the project root, with each step
 * relative to the folder opened before it, so a link can be refused at the very step where it
 * stands. Reading a whole file builds on that walk and adds a size cap. A missing file is an empty
 * optional, kept apart from an error.
 */
#include "agent/read_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace glimra {

using fsutil::UniqueFd;

Result<std::optional<UniqueFd>> open_beneath_for_reading(const std::string& root, std::string_view rel_path) {
  if (root.empty()) return fail("no project root open");
  // c_str() would end at an embedded NUL, and a different path from the one given would be opened.
  if (fsutil::has_nul(root) || fsutil::has_nul(rel_path)) return fsutil::os_error(EINVAL);
  // Links are followed for the root itself; O_NOFOLLOW applies to the names beneath it.
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fsutil::os_error(errno);
  std::string_view rest = rel_path;
  std::string walked;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    walked += walked.empty() ? name : "/" + name;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG check then
    // rejects it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
    UniqueFd next(::openat(dir.get(), name.c_str(), flags));
    if (!next.valid()) {
      // Saved first, because fstatat below may overwrite errno.
      const int err = errno;
      if (err == ENOENT) return std::optional<UniqueFd>{};
      struct stat st {};
      if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return fail("refusing to read through a symbolic link: " + walked);
      return fsutil::os_error(err);
    }
    if (last) {
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return fsutil::os_error(errno);
      if (!S_ISREG(st.st_mode)) return fail(walked + " is not a regular file");
      return std::optional<UniqueFd>{std::move(next)};
    }
    dir = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

Result<std::optional<std::string>> read_beneath(const std::string& root, std::string_view rel_path,
                                                std::size_t max_bytes) {
  auto opened = open_beneath_for_reading(root, rel_path);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<std::string>{};
  const int fd = (*opened)->get();
  std::string out;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsutil::os_error(errno);
    }
    if (n == 0) break;
    // Checked before appending, so the result stays within the cap; a file of exactly max_bytes
    // passes.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes)
      return fail(std::string(rel_path) + " is larger than " + std::to_string(max_bytes >> 20) + " MiB");
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>{std::move(out)};
}

}  // namespace glimra
