// What a folder watch reports: the root-relative paths that changed since
// the last report, each once, and the timing that gathers them into one
// report. Plain C++; the GLib monitors live in watch/gio/.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json_text.h"

namespace glimra {

// `path` below `root` as "a/b.txt"; nothing for the root itself or for a
// path outside it (compared by text: both come from the same monitors).
std::optional<std::string> relative_to_root(std::string_view root, std::string_view path);

// True when the folder at this root-relative path is watched: none of its
// components is a folder the listing skips.
bool watched_folder(std::string_view rel_path);

// Paths gathered between two reports, each once, in the order first seen.
class ChangedPaths {
 public:
  void add(std::string rel_path);
  bool empty() const { return order_.empty(); }
  std::vector<std::string> take();

 private:
  std::vector<std::string> order_;
  std::unordered_set<std::string> seen_;
};

// When the gathered changes are reported: after `quiet` without a new
// change, and never later than `max_wait` after the first one, so a steady
// stream of writes is still reported while it lasts.
struct WatchTiming {
  std::chrono::milliseconds quiet{40};
  std::chrono::milliseconds max_wait{200};
};

using WatchClock = std::chrono::steady_clock;

WatchClock::time_point report_due(const WatchTiming& timing, WatchClock::time_point first,
                                  WatchClock::time_point last);

// The page event's payload: {root, paths}.
JsonText files_changed_payload(const std::string& root, const std::vector<std::string>& paths);

}  // namespace glimra
