#include "commands/beneath_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace glimra {
namespace {

using fsutil::os_error;
using fsutil::UniqueFd;

constexpr std::string_view kTempPrefix = ".glimra-tmp-";

// Path components as the disk sees them: "/" separates, "" and "." name
// the folder itself.
std::vector<std::string> components_of(std::string_view rel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

bool is_link_at(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The root is the folder the user chose: it may be reached through links of
// their own, and it is never created here. A root that is gone (or a path
// that was never a folder, such as one whose text was changed on its way
// through the page) fails as the system says, instead of a new folder
// being made somewhere beside it.
Result<UniqueFd> open_root(const std::string& root) {
  if (fsutil::has_nul(root)) return os_error(EINVAL);
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return os_error(errno);
  return fd;
}

// Opens the folder named by the first `count` parts beneath `root_fd`,
// creating what is missing. The error for a non-folder in the way is the
// one mkdir -p gives: "File exists" for the last part, "Not a directory"
// further up.
Result<UniqueFd> open_parts(UniqueFd dir, const std::vector<std::string>& parts, std::size_t count) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = parts[i];
    int raw = ::openat(dir.get(), name.c_str(), kFlags);
    if (raw < 0 && errno == ENOENT) {
      if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
      raw = ::openat(dir.get(), name.c_str(), kFlags);
    }
    if (raw < 0) {
      const int err = errno;
      if (is_link_at(dir.get(), name)) return fail(link_refusal(joined(parts, i + 1)));
      if (err == ENOTDIR) return os_error(i + 1 == count ? EEXIST : ENOTDIR);
      return os_error(err);
    }
    dir = UniqueFd(raw);
  }
  return dir;
}

std::string temp_name() {
  static std::atomic<unsigned long long> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "%016llx%llx", static_cast<unsigned long long>(rng()),
                counter.fetch_add(1));
  return std::string(kTempPrefix) + suffix;
}

// Every writer holds an exclusive lock on its temporary file until the
// rename is done, and the lock ends with the process. A temporary file whose
// lock can be taken therefore belongs to a writer that died (or has already
// renamed it away), and is removed. Where the system has no unnamed
// temporary files, a writer's named one exists for a moment before its lock
// is taken; young files are spared, so that moment is never mistaken for a
// death.
constexpr auto kTempGrace = std::chrono::minutes(1);

bool is_young(const struct stat& st) {
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  return std::chrono::system_clock::now() - changed < kTempGrace;
}

void remove_dead_temps(int dir_fd) {
  UniqueFd scan_fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!scan_fd.valid()) return;
  DIR* dir = ::fdopendir(scan_fd.get());
  if (dir == nullptr) return;
  scan_fd.release();
  std::vector<std::string> dead;
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view name = ent->d_name;
    if (!name.starts_with(kTempPrefix)) continue;
    UniqueFd fd(::openat(dir_fd, ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || is_young(st)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) dead.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : dead) ::unlinkat(dir_fd, name.c_str(), 0);
}

// A named temporary file, removed unless it was renamed into place.
class TempName {
 public:
  explicit TempName(int dir_fd) : dir_fd_(dir_fd) {}
  ~TempName() {
    if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  void set(std::string name) { name_ = std::move(name); }
  const std::string& name() const { return name_; }
  void commit() { name_.clear(); }

 private:
  int dir_fd_;
  std::string name_;
};

// An unnamed file in the folder where the system supports it (nothing is
// left behind if the process dies while writing), else a named one.
Result<UniqueFd> create_temp(int dir_fd, TempName& temp) {
  UniqueFd fd(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return os_error(errno);
    for (int attempt = 0; !fd.valid(); ++attempt) {
      std::string name = temp_name();
      fd = UniqueFd(
          ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.valid()) {
        temp.set(std::move(name));
      } else if (errno != EEXIST || attempt >= 100) {
        return os_error(errno);
      }
    }
  }
  ::flock(fd.get(), LOCK_EX);
  return fd;
}

// Gives an unnamed temporary file a name in its folder.
Result<Unit> name_temp(int fd, int dir_fd, TempName& temp) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    std::string name = temp_name();
    if (::linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.set(std::move(name));
      return Unit{};
    }
    if (errno != EEXIST || attempt >= 100) return os_error(errno);
  }
}

struct Target {
  UniqueFd dir;
  std::string name;
  std::string rel;  // the file's path as the disk sees it, for messages
};

Result<Target> open_target(const std::string& root, std::string_view rel_path) {
  if (fsutil::has_nul(root) || fsutil::has_nul(rel_path)) return os_error(EINVAL);
  const std::vector<std::string> parts = components_of(rel_path);
  auto root_fd = open_root(root);
  if (!root_fd) return fail(root_fd.error());
  // A path naming the root itself names a folder, not a file.
  if (parts.empty()) return os_error(EISDIR);
  auto dir = open_parts(std::move(*root_fd), parts, parts.size() - 1);
  if (!dir) return fail(dir.error());
  return Target{std::move(*dir), parts.back(), joined(parts, parts.size())};
}

}  // namespace

std::string link_refusal(std::string_view rel_link) {
  return "refusing to write through a symbolic link: " + std::string(rel_link);
}

Result<UniqueFd> open_dir_beneath(const std::string& root, std::string_view rel_dir) {
  if (fsutil::has_nul(root) || fsutil::has_nul(rel_dir)) return os_error(EINVAL);
  const std::vector<std::string> parts = components_of(rel_dir);
  auto root_fd = open_root(root);
  if (!root_fd) return fail(root_fd.error());
  return open_parts(std::move(*root_fd), parts, parts.size());
}

Result<Unit> replace_beneath(const std::string& root, std::string_view rel_path, std::string_view contents) {
  auto target = open_target(root, rel_path);
  if (!target) return fail(target.error());
  const int dir_fd = target->dir.get();
  const char* name = target->name.c_str();

  // What the target is now decides the mode and whether it may be replaced.
  mode_t keep_mode = 0;
  bool has_old = false;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (S_ISREG(st.st_mode)) {
      has_old = true;
      keep_mode = st.st_mode & 07777;
    }
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  remove_dead_temps(dir_fd);
  TempName temp(dir_fd);
  auto fd = create_temp(dir_fd, temp);
  if (!fd) return fail(fd.error());
  if (int err = fsutil::write_all(fd->get(), contents)) return os_error(err);
  if (has_old && ::fchmod(fd->get(), keep_mode) != 0) return os_error(errno);
  if (::fsync(fd->get()) != 0) return os_error(errno);
  if (temp.name().empty()) {
    if (auto named = name_temp(fd->get(), dir_fd, temp); !named) return named;
  }
  if (::renameat(dir_fd, temp.name().c_str(), dir_fd, name) != 0) return os_error(errno);
  temp.commit();
  // The lock is held until the rename is done (see remove_dead_temps).
  if (int err = fd->close()) return os_error(err);

  // Make the rename itself durable; the new content is in place either way.
  ::fsync(dir_fd);
  return Unit{};
}

Result<Unit> append_beneath(const std::string& root, std::string_view rel_path, std::string_view record) {
  auto target = open_target(root, rel_path);
  if (!target) return fail(target.error());
  // Non-blocking open: a FIFO in this place must not hang the caller.
  UniqueFd fd(::openat(target->dir.get(), target->name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd.valid()) {
    const int err = errno;
    if (is_link_at(target->dir.get(), target->name)) return fail(link_refusal(target->rel));
    return os_error(err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (int err = fsutil::write_all(fd.get(), record)) return os_error(err);
  if (int err = fd.close()) return os_error(err);
  return Unit{};
}

}  // namespace glimra
