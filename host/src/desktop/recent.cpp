/*
 * Keeps a short list of folders in one JSON file and holds no copy in memory: a change takes the
 * lock, reads the file, edits the entries and writes them all back. The order in the file is the
 * order shown, front first. Reading drops entries it cannot use, so the next write also removes
 * them from disk.
 */
#include "desktop/recent.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "desktop/json_file.h"

namespace glimra {
namespace {

using Json = nlohmann::ordered_json;

struct Entry {
  std::string root;
  std::uint64_t comments = 0;
  std::int64_t last_reviewed = 0;
};

// Held from the read through the write, so two threads cannot start from the same old list and
// lose one change. It covers this process only.
std::mutex recent_lock;

// The entries of the file, each checked: a hand-edited or older file loses
// only the entries it spoilt.
std::vector<Entry> read_entries(const std::string& dir) {
  std::vector<Entry> out;
  const Json file = read_json_file(dir, kRecentFile);
  // The contains() check must come first: operator[] on a const JSON object may not be asked for a
  // missing key.
  const Json* folders = file.is_object() && file.contains("folders") ? &file["folders"] : nullptr;
  if (folders == nullptr || !folders->is_array()) return out;
  for (const Json& f : *folders) {
    if (!f.is_object() || !f.contains("root") || !f["root"].is_string()) continue;
    Entry e{f["root"].get<std::string>()};
    if (e.root.empty() || e.root.front() != '/') continue;
    // The parser stores non-negative integers as unsigned, so 3 is kept, while -1 or 2.5 leaves
    // the count at 0.
    if (f.contains("comments") && f["comments"].is_number_unsigned()) e.comments = f["comments"].get<std::uint64_t>();
    if (f.contains("lastReviewed") && f["lastReviewed"].is_number_integer())
      e.last_reviewed = f["lastReviewed"].get<std::int64_t>();
    bool seen = false;
    for (const Entry& o : out) seen = seen || o.root == e.root;
    // The first of two equal roots wins, being the one nearer the front.
    if (!seen && out.size() < kMaxRecent) out.push_back(std::move(e));
  }
  return out;
}

Result<Unit> write_entries(const std::string& dir, const std::vector<Entry>& entries) {
  Json folders = Json::array();
  for (const Entry& e : entries)
    folders.push_back(Json{{"root", e.root}, {"comments", e.comments}, {"lastReviewed", e.last_reviewed}});
  return write_json_file(dir, kRecentFile, Json{{"folders", std::move(folders)}});
}

std::string base_name(const std::string& root) {
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  // "/a/b/" gives "b"; "/" stays "/" because the loop above stops at one character.
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

Result<Unit> touch_recent(const std::string& dir, const std::string& root, std::optional<std::uint64_t> comments,
                          std::int64_t now_ms, bool opened) {
  if (root.empty() || root.front() != '/') return fail("a recent folder must be an absolute path: " + root);
  std::lock_guard lock(recent_lock);
  std::vector<Entry> entries = read_entries(dir);
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.root == root; });
  if (it != entries.end() && !opened) {
    if (comments) it->comments = *comments;
    it->last_reviewed = now_ms;
    return write_entries(dir, entries);
  }
  Entry entry{root, 0, now_ms};
  if (it != entries.end()) {
    // The old count is copied out before erase() invalidates `it`.
    entry.comments = it->comments;
    entries.erase(it);
  }
  if (comments) entry.comments = *comments;
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kMaxRecent) entries.resize(kMaxRecent);
  return write_entries(dir, entries);
}

Result<Unit> remove_recent(const std::string& dir, const std::string& root) {
  std::lock_guard lock(recent_lock);
  std::vector<Entry> entries = read_entries(dir);
  std::erase_if(entries, [&](const Entry& e) { return e.root == root; });
  return write_entries(dir, entries);
}

Json list_recent(const std::string& dir, const std::function<bool(const std::string&)>& is_folder) {
  std::vector<Entry> entries;
  {
    // The lock ends with this block, so is_folder runs without it and a slow check does not hold
    // up writers.
    std::lock_guard lock(recent_lock);
    entries = read_entries(dir);
  }
  Json out = Json::array();
  for (const Entry& e : entries) {
    out.push_back(Json{{"root", e.root},
                       {"name", base_name(e.root)},
                       {"comments", e.comments},
                       {"lastReviewed", e.last_reviewed},
                       {"exists", is_folder(e.root)}});
  }
  return out;
}

}  // namespace glimra
