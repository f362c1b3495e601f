/*
 * Lists a project's folders, reads and saves its files and appends to its live log, with paths
 * taken relative to a root the caller passes each time. No state is kept between calls.
 * join_under_root judges a path by its text alone, before the disk is touched. read_file then
 * opens the path and checks where the opened file really lies, while the writing commands hand
 * root and path on separately to replace_beneath or append_beneath. Failures come back as a Result
 * with a sentence or the system's error text.
 */
#include "commands/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commands/beneath_root.h"
#include "commands/dir_listing.h"
#include "commands/fs_util.h"
#include "commands/ignore.h"
#include "commands/real_path.h"
#include "commands/utf8_text.h"
#include "json_text.h"

namespace glimra {
namespace {

using fsutil::os_error;
using fsutil::UniqueFd;

// 4 MiB, 4 * 1024 * 1024. read_file holds both the size on disk and the bytes really read against
// it.
constexpr std::uint64_t kMaxViewBytes = 4'194'304;

// A backslash counts although POSIX allows it inside a name, so "a\..\b" splits into three parts
// and its ".." is seen.
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A folder that already ends in "/" gets no second one: "/" and "etc" give "/etc".
std::string child_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

// Checks the text only and appends it unchanged: "./a" under "/proj" stays "/proj/./a". Links are
// not looked at here.
Result<std::string> join_under_root(std::string_view root, std::string_view rel_path) {
  // The error repeats the whole path, not just the offending part.
  const auto unsafe = [&] { return fail("unsafe path component in " + std::string(rel_path)); };
  // Windows rules on every system: either slash separates, a leading one
  // means a rooted (or share/device) path, and "X:" is a drive prefix.
  if (!rel_path.empty() && is_separator(rel_path.front())) return unsafe();
  // Only the first two characters can form a drive: "c:x" is refused, "1:x" and "a/C:x" pass.
  if (rel_path.size() >= 2 && is_ascii_letter(rel_path[0]) && rel_path[1] == ':') return unsafe();
  std::size_t start = 0;
  // With <= the empty path and the empty part after a final separator also get a turn; substr
  // allows a start equal to the size.
  while (start <= rel_path.size()) {
    std::size_t end = start;
    while (end < rel_path.size() && !is_separator(rel_path[end])) ++end;
    // Whole parts are compared, so "..." and "a..b" pass.
    if (rel_path.substr(start, end - start) == "..") return unsafe();
    start = end + 1;
  }
  // An empty root gets no slash, so "a/b" stays relative instead of turning into "/a/b".
  std::string joined(root);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += rel_path;
  return joined;
}

namespace {

// A root-relative folder as the listing writes paths: "/" between plain
// names, no empty or "." components.
std::string listed_path(std::string_view rel_path) {
  std::string out;
  std::size_t start = 0;
  while (start <= rel_path.size()) {
    std::size_t end = start;
    while (end < rel_path.size() && !is_separator(rel_path[end])) ++end;
    const std::string_view part = rel_path.substr(start, end - start);
    // Dropping these parts turns "./b//c/" into "b/c".
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

// Walks with a stack instead of recursion. A folder's own entries are all listed before any of its
// subfolders is opened, so a limit cuts the deeper levels first.
Result<std::vector<TreeEntry>> read_tree(const std::string& root, std::optional<std::uint64_t> max_entries,
                                         std::string_view under, std::string_view after) {
  // Only an absent limit means the default; an explicit 0 stays 0 and lists nothing.
  const std::uint64_t limit = max_entries.value_or(kDefaultMaxEntries);
  std::string start = root;
  // An `under` of "." comes out empty here and is walked as the root itself.
  const std::string prefix = listed_path(under);
  if (!prefix.empty()) {
    auto joined = join_under_root(root, under);
    if (!joined) return fail(joined.error());
    start = std::move(*joined);
  }
  struct stat st {};
  // The NUL test comes first because c_str() would end at it and stat a shorter path.
  if (fsutil::has_nul(start) || ::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(start + " is not a directory");
  }

  std::vector<TreeEntry> result;
  struct Pending {
    std::string disk_path;
    std::string rel_path;
  };
  std::vector<Pending> stack{{start, prefix}};
  const std::optional<std::string> root_real = fsutil::real_dir_path(root);
  if (!root_real) return fail(root + " is not a directory");
  // Only the root may be reached through a link, not a folder below it.
  bool at_root = prefix.empty();
  // `after` applies to the first folder taken from the stack only.
  bool at_start = true;
  while (!stack.empty()) {
    // Moved out before the pop, as the pushes below may reallocate the stack.
    Pending current = std::move(stack.back());
    stack.pop_back();
    std::vector<DirEntry> entries = list_dir(current.disk_path, at_root, &*root_real);
    at_root = false;
    // std::string compares bytes as unsigned, so "é" sorts after "z". The search for `after` below
    // relies on this order.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (at_start && !after.empty()) {
      // Drops names up to and including `after`, which need not exist: after "b", the names a, b,
      // c leave c.
      entries.erase(entries.begin(),
                    std::upper_bound(entries.begin(), entries.end(), after,
                                     [](std::string_view name, const DirEntry& e) { return name < e.name; }));
    }
    at_start = false;
    for (DirEntry& entry : entries) {
      // Reaching the limit is no error: the caller gets the entries so far.
      if (result.size() >= limit) return result;
      // A skipped folder is neither listed nor counted towards the limit.
      if (entry.is_dir && skipped_dir(entry.name)) continue;
      const bool is_file = !entry.is_dir;
      // Only the listed name is repaired; the bytes on disk stay in disk_path, since the repaired
      // name would not open.
      std::string name = fsutil::is_valid_utf8(entry.name) ? entry.name : fsutil::utf8_lossy(entry.name);
      std::string path = current.rel_path.empty() ? name : current.rel_path + "/" + name;
      // Copies `path`, so it must come before the move in the next line.
      if (!is_file) stack.push_back({child_path(current.disk_path, entry.name), path});
      result.push_back({std::move(path), std::move(name), current.rel_path, is_file});
    }
  }
  return result;
}

std::string tree_json(const std::vector<TreeEntry>& entries) {
  std::size_t size = 2;
  // The name is never longer than the path, hence twice the path; 48 covers the 46 fixed
  // characters. Escapes may exceed the estimate, and the string then grows.
  for (const TreeEntry& e : entries) size += 2 * e.path.size() + e.dir.size() + 48;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const TreeEntry& e : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"path\":";
    append_json_string(out, e.path);
    out += ",\"name\":";
    append_json_string(out, e.name);
    out += ",\"dir\":";
    append_json_string(out, e.dir);
    out += e.is_file ? ",\"isFile\":true}" : ",\"isFile\":false}";
  }
  out += ']';
  return out;
}

std::string tree_paths_json(const std::vector<TreeEntry>& entries) {
  std::size_t size = 2;
  for (const TreeEntry& e : entries) size += e.path.size() + 8;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const TreeEntry& e : entries) {
    if (out.size() > 1) out += ',';
    append_json_string(out, e.path);
    // The string just appended ends in its closing quote, so the slash goes in before it: "a"
    // becomes "a/".
    if (!e.is_file) out.insert(out.size() - 1, 1, '/');
  }
  out += ']';
  return out;
}

std::string read_link_refusal(std::string_view rel_path) {
  return "refusing to read outside the project through a symbolic link: " + std::string(rel_path);
}

Result<std::string> read_file(const std::string& root, const std::string& rel_path) {
  // Used for its refusal alone. openat ignores its folder descriptor for an absolute path, so a
  // leading slash must be refused before the opening below.
  auto full = join_under_root(root, rel_path);
  if (!full) return fail(full.error());
  if (fsutil::has_nul(root) || fsutil::has_nul(rel_path)) return os_error(EINVAL);

  // Links are followed, the root's own included (the user chose it), but
  // what they lead to must lie within the root. The check is on what was
  // opened, so a link swapped in meanwhile cannot slip past it. O_PATH opens
  // nothing yet: a FIFO or device outside is never touched.
  UniqueFd root_fd(::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) return os_error(errno);
  UniqueFd place(::openat(root_fd.get(), rel_path.empty() ? "." : rel_path.c_str(), O_PATH | O_CLOEXEC));
  if (!place.valid()) return os_error(errno);
  const auto root_real = fsutil::real_path(root_fd.get());
  const auto real = fsutil::real_path(place.get());
  if (!root_real || !real || !fsutil::lies_within(*real, *root_real))
    return fail(read_link_refusal(rel_path));

  // Check the type before opening: a FIFO, socket or device would block the
  // reader or never end. Reading a directory fails as the system says.
  struct stat st {};
  if (::fstat(place.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxViewBytes) {
    return fail("file too large to view (>4 MB)");
  }

  // The very file checked above, opened for reading.
  const std::string reopen = "/proc/self/fd/" + std::to_string(place.get());
  UniqueFd fd(::open(reopen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return os_error(errno);

  // Read at most one byte past the limit, so a file that grows meanwhile is
  // caught without reading all of it.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  constexpr std::size_t kChunk = 64 * 1024;
  while (data.size() <= kMaxViewBytes) {
    // After exactly 4,194,304 bytes this asks for one more; if it arrives, the loop ends over the
    // limit.
    const std::size_t want = std::min<std::size_t>(kChunk, kMaxViewBytes + 1 - data.size());
    const std::size_t have = data.size();
    data.resize(have + want);
    const ssize_t n = ::read(fd.get(), data.data() + have, want);
    if (n < 0) {
      // Drops the bytes not filled, or a retry would leave zeros in the text.
      data.resize(have);
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  if (data.size() > kMaxViewBytes) return fail("file too large to view (>4 MB)");
  // Checked on the whole text, as a character may straddle two chunks.
  if (!fsutil::is_valid_utf8(data)) return fail("not a UTF-8 text file");
  return data;
}

Result<Unit> write_file(const std::string& root, const std::string& rel_path, const std::string& contents) {
  std::string lower = rel_path;
  // Folds ASCII letters whatever the locale. The folded copy serves the check only; the file keeps
  // the caller's spelling.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  if (!lower.ends_with(".md")) return fail("only .md (plan) files may be written");
  if (root.empty()) return fail("no project root open");
  if (auto full = join_under_root(root, rel_path); !full) return fail(full.error());
  return replace_beneath(root, rel_path, contents);
}

// Saves in the order given and stops at the first failure; files saved before it stay.
Result<nlohmann::ordered_json> write_bundle(const std::string& root,
                                            const std::vector<std::pair<std::string, std::string>>& files) {
  if (root.empty()) return fail("no project root open");
  for (const auto& [rel_path, contents] : files) {
    if (auto full = join_under_root(root, rel_path); !full) return fail(full.error());
    if (auto saved = replace_beneath(root, rel_path, contents); !saved) return fail(saved.error());
  }
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  result["written"] = files.size();
  result["mode"] = "file";
  result["dir"] = root + "/.glimra-review";
  return result;
}

Result<Unit> append_live(const std::string& root, const std::string& line) {
  if (root.empty()) return fail("no project root open");
  // Line and line feed in one write, so concurrent appenders never split it.
  std::string record;
  record.reserve(line.size() + 1);
  record += line;
  record += '\n';
  return append_beneath(root, ".glimra/review/live.jsonl", record);
}

Result<std::string> folder_for_page(std::string path) {
  if (fsutil::is_valid_utf8(path)) return path;
  return fail("This folder's path is not valid UTF-8, which the reviewer cannot open yet: " +
              fsutil::utf8_lossy(path));
}

Result<nlohmann::ordered_json> pick_folder(const FolderDialog& dialog) {
  std::optional<std::string> chosen = dialog ? dialog() : std::nullopt;
  // No dialog, a cancelled one and an empty path all answer null, not an error.
  if (!chosen || chosen->empty()) return nlohmann::ordered_json(nullptr);
  auto folder = folder_for_page(std::move(*chosen));
  if (!folder) return fail(folder.error());
  return nlohmann::ordered_json(std::move(*folder));
}

}  // namespace glimra
