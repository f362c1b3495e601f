#include "commands/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace glimra::fsutil {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return fail(os_error_text(code)); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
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
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string parent_dir(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

namespace {

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary file's name: short, so that a long target name cannot push
// it past the file-name limit, and a dot-file so it stays out of the way.
std::string temp_name_in(const std::string& dir) {
  static std::atomic<unsigned long long> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "%016llx%llx", static_cast<unsigned long long>(rng()),
                counter.fetch_add(1));
  return dir + "/.glimra-tmp-" + suffix;
}

// Removes the temporary file unless the rename went through.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace

Result<Unit> create_dir_all(const std::string& path) {
  if (path.empty()) return Unit{};
  if (has_nul(path)) return os_error(EINVAL);
  if (::mkdir(path.c_str(), 0777) == 0) return Unit{};
  const int first = errno;
  if (first != ENOENT) {
    if (is_dir(path)) return Unit{};
    return os_error(first);
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (parent == path) return os_error(first);
  if (auto made = create_dir_all(parent); !made) return made;
  if (::mkdir(path.c_str(), 0777) == 0 || is_dir(path)) return Unit{};
  return os_error(errno);
}

Result<Unit> replace_file(const std::string& path, std::string_view contents) {
  if (has_nul(path)) return os_error(EINVAL);

  // What the target is now decides the mode and whether it may be replaced.
  mode_t keep_mode = 0;
  bool has_old = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (S_ISREG(st.st_mode)) {
      has_old = true;
      keep_mode = st.st_mode & 07777;
    }
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);

  UniqueFd fd;
  std::string temp_path;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    temp_path = temp_name_in(dir);
    const int raw = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (raw >= 0) {
      fd = UniqueFd(raw);
    } else if (errno != EEXIST || attempt >= 100) {
      return os_error(errno);
    }
  }
  TempFile temp(temp_path);

  if (int err = write_all(fd.get(), contents)) return os_error(err);
  if (has_old && ::fchmod(fd.get(), keep_mode) != 0) return os_error(errno);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (int err = fd.close()) return os_error(err);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return os_error(errno);
  temp.commit();

  // Make the rename itself durable; the new content is in place either way.
  if (UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd.valid()) {
    ::fsync(dir_fd.get());
  }
  return Unit{};
}

Result<Unit> append_record(const std::string& path, std::string_view record) {
  if (has_nul(path)) return os_error(EINVAL);
  // Non-blocking open: a FIFO in this place must not hang the caller.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd.valid()) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (int err = write_all(fd.get(), record)) return os_error(err);
  if (int err = fd.close()) return os_error(err);
  return Unit{};
}

}  // namespace glimra::fsutil
