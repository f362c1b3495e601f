/*
 * Stores review drafts as JSON files named by a hash of the project root, and works out the user's
 * data folder that holds them. A save checks the text, makes the folders private and hands the
 * write to replace_beneath; a load reads the file back and checks it again. An absent draft is a
 * normal result, while one that cannot be read or is not JSON is an error and is left on disk.
 */
#include "commands/drafts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/beneath_root.h"
#include "commands/fs_util.h"

namespace glimra {
namespace {

using fsutil::os_error;
using fsutil::UniqueFd;

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> read_whole(const std::string& path, bool& missing) {
  missing = false;
  // O_NONBLOCK keeps a FIFO in this place from hanging the open, and O_NOFOLLOW makes a link an
  // error; the fstat below then turns away anything but a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      // The flag tells an absent file from an empty one, as both give an empty string. load_draft
      // reports the first as no draft and the second as invalid JSON.
      missing = true;
      return std::string();
    }
    return os_error(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return fail("the review draft " + path + " is not a regular file");
  std::string data;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  return data;
}

// The root is hashed byte for byte, so "/p" and "/p/" have different drafts.
std::string draft_name(const std::string& root, DraftSlot slot) {
  return sha256_hex(root) + (slot == DraftSlot::kAside ? ".aside.json" : ".json");
}

}  // namespace

// Private folders: drafts hold the review's text.
Result<Unit> create_private_dirs(const std::string& path) {
  if (fsutil::has_nul(path)) return os_error(EINVAL);
  // Tries each prefix that ends before a slash or at the end of the path: "/a/b" gives "/a", then
  // "/a/b". A prefix ending in a slash, as from "a//b", is skipped.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    // is_dir follows links, so an existing link to a folder is accepted here. Anything else in the
    // way is reported as ENOTDIR.
    if (err == EEXIST && is_dir(prefix)) continue;
    return os_error(err == EEXIST ? ENOTDIR : err);
  }
  return Unit{};
}

Result<std::string> app_data_dir(const EnvLookup& env) {
  std::string base;
  // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && home->starts_with('/')) {
    base = *home + "/.local/share";
  } else {
    return fail("cannot find the user's data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/" is dropped so the result doesn't start with two slashes.
  return (base == "/" ? "" : base) + "/glimra-code-viewer";
}

Result<std::string> drafts_dir(const EnvLookup& env) {
  auto dir = app_data_dir(env);
  if (!dir) return dir;
  return *dir + "/drafts";
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot EVP digest; it only fails on allocation failure.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  // High four bits first: the byte 0xba becomes "ba". The 32 bytes of a SHA-256 give 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

Result<DraftSlot> draft_slot(const std::optional<std::string>& name) {
  if (!name) return DraftSlot::kMain;
  if (*name == "aside") return DraftSlot::kAside;
  return fail("unknown review draft slot: " + *name);
}

std::string draft_path(const std::string& dir, const std::string& root, DraftSlot slot) {
  return dir + "/" + draft_name(root, slot);
}

Result<Unit> save_draft(const std::string& dir, const std::string& root, const std::string& draft,
                        DraftSlot slot) {
  if (root.empty()) return fail("no project root open");
  if (!nlohmann::json::accept(draft)) return fail("the review draft to save is not valid JSON");
  // replace_beneath never creates its root, which here is the drafts folder, so the folder must be
  // made first.
  if (auto made = create_private_dirs(dir); !made) return made;
  return replace_beneath(dir, draft_name(root, slot), draft);
}

Result<std::optional<std::string>> load_draft(const std::string& dir, const std::string& root,
                                              DraftSlot slot) {
  if (root.empty()) return std::optional<std::string>{};
  const std::string path = draft_path(dir, root, slot);
  bool missing = false;
  auto text = read_whole(path, missing);
  if (!text) return fail(text.error());
  if (missing) return std::optional<std::string>{};
  if (!nlohmann::json::accept(*text)) {
    return fail("the review draft " + path + " is not valid JSON");
  }
  return std::optional<std::string>{std::move(*text)};
}

Result<Unit> delete_draft(const std::string& dir, const std::string& root, DraftSlot slot) {
  if (root.empty()) return Unit{};
  const std::string path = draft_path(dir, root, slot);
  // ENOENT covers both a missing draft and a missing drafts folder.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return Unit{};
}

}  // namespace glimra
