/*
 * Turns absolute paths into root-relative ones, decides which folders are watched, gathers changes
 * without repeats and computes when they are due. Only ChangedPaths holds state: a list for the
 * order and a set for the lookup, which must change together.
 */
#include "watch/changed_paths.h"

#include <algorithm>
#include <utility>

#include "commands/ignore.h"

namespace glimra {

std::optional<std::string> relative_to_root(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (!path.starts_with(root)) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  if (root != "/") {
    // A slash must follow the root, so "/p/shop" does not claim "/p/shopping/a.txt".
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool watched_folder(std::string_view rel_path) {
  while (!rel_path.empty()) {
    const std::size_t slash = rel_path.find('/');
    const std::string_view name = rel_path.substr(0, slash);
    if (skipped_dir(name)) return false;
    if (slash == std::string_view::npos) break;
    rel_path.remove_prefix(slash + 1);
  }
  return true;
}

void ChangedPaths::add(std::string rel_path) {
  if (seen_.insert(rel_path).second) order_.push_back(std::move(rel_path));
}

std::vector<std::string> ChangedPaths::take() {
  // Clearing the set too lets a path be reported again when it changes after this report.
  seen_.clear();
  return std::exchange(order_, {});
}

WatchClock::time_point report_due(const WatchTiming& timing, WatchClock::time_point first,
                                  WatchClock::time_point last) {
  // With the default 40 and 200 ms, a last change at 190 ms gives min(230, 200) = 200 ms.
  return std::min(last + timing.quiet, first + timing.max_wait);
}

JsonText files_changed_payload(const std::string& root, const std::vector<std::string>& paths) {
  nlohmann::ordered_json payload;
  payload["root"] = root;
  payload["paths"] = paths;
  return to_json_text(payload);
}

}  // namespace glimra
