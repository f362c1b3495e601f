/*
 * Lists one folder's entries through a single descriptor, so that the check against `within` and
 * the reading concern the same folder even if its path is swapped meanwhile. Failure to open, or a
 * folder outside `within`, gives an empty list.
 */
#include "commands/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "commands/fs_util.h"
#include "commands/real_path.h"

namespace glimra {

std::vector<DirEntry> list_dir(const std::string& path, bool follow_link, const std::string* within) {
  std::vector<DirEntry> entries;
  if (fsutil::has_nul(path)) return entries;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow_link) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return entries;
  if (within != nullptr) {
    const auto real = fsutil::real_path(fd);
    if (!real || !fsutil::lies_within(*real, *within)) {
      ::close(fd);
      return entries;
    }
  }
  // On success the stream owns fd and closedir closes it; on failure fd must be closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return entries;
  }
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = ent->d_type;
    // Some file systems don't report a type, so ask without following links.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_LNK) continue;
    entries.push_back({std::string(name), type == DT_DIR});
  }
  ::closedir(dir);
  return entries;
}

}  // namespace glimra
