#include "watch/gio/folder_watch.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "commands/dir_listing.h"
#include "commands/ignore.h"

namespace glimra {
// Named rather than file-local: FolderWatch::State, which has external
// linkage, holds these.
namespace folder_watch_handles {
struct MonitorUnref {
  void operator()(GFileMonitor* m) const {
    if (m) g_object_unref(m);
  }
};
}  // namespace folder_watch_handles
using MonitorPtr = std::unique_ptr<GFileMonitor, folder_watch_handles::MonitorUnref>;

namespace {

struct FileUnref {
  void operator()(GFile* f) const {
    if (f) g_object_unref(f);
  }
};
using FilePtr = std::unique_ptr<GFile, FileUnref>;

std::string path_of(GFile* file) {
  if (!file) return {};
  char* path = g_file_get_path(file);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// A real folder, not a link to one.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? "/" + rel : root + "/" + rel;
}

// GLib holds back repeated change events on one file for this long; the
// report's own pause (WatchTiming) then gathers what arrives.
constexpr guint kMonitorRateLimitMs = 50;

}  // namespace

struct FolderWatch::State {
  OnChanges on_changes;
  WatchTiming timing;
  std::string root;           // for paths: without a trailing slash
  std::string reported_root;  // as the caller named it, for the reports
  bool complete = true;
  // By root-relative folder path, "" for the root; ordered so that a folder
  // and everything below it are neighbours.
  std::map<std::string, MonitorPtr> monitors;
  ChangedPaths pending;
  WatchClock::time_point first{};
  WatchClock::time_point last{};
  guint timer = 0;

  ~State() { clear(); }

  void clear() {
    if (timer != 0) g_source_remove(timer);
    timer = 0;
    for (auto& [rel, monitor] : monitors) drop(monitor.get());
    monitors.clear();
    pending.take();
    root.clear();
    reported_root.clear();
    complete = true;
  }

  void drop(GFileMonitor* monitor) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
  }

  bool watch_one(const std::string& rel) {
    if (monitors.contains(rel)) return true;
    if (monitors.size() >= kMaxFolders) {
      complete = false;
      return false;
    }
    FilePtr dir(g_file_new_for_path(join(root, rel).c_str()));
    GError* error = nullptr;
    MonitorPtr monitor(g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!monitor) {
      // Gone already or unreadable: nothing there to watch.
      g_clear_error(&error);
      return true;
    }
    g_file_monitor_set_rate_limit(monitor.get(), kMonitorRateLimitMs);
    g_signal_connect(monitor.get(), "changed", G_CALLBACK(on_changed), this);
    monitors.emplace(rel, std::move(monitor));
    return true;
  }

  // Watches the folder at `rel` and every folder below it. With `report`,
  // everything found is reported as changed: it may have been written
  // before its folder's monitor existed.
  void watch_tree(const std::string& rel, bool report) {
    std::vector<std::string> todo{rel};
    while (!todo.empty()) {
      const std::string dir = std::move(todo.back());
      todo.pop_back();
      if (!watch_one(dir)) return;
      for (const DirEntry& entry : list_dir(join(root, dir), dir.empty())) {
        const std::string child = dir.empty() ? entry.name : dir + "/" + entry.name;
        if (report) pending.add(child);
        if (entry.is_dir && !skipped_dir(entry.name)) todo.push_back(child);
      }
    }
  }

  void unwatch_tree(const std::string& rel) {
    auto it = monitors.lower_bound(rel);
    while (it != monitors.end() &&
           (it->first == rel ||
            (it->first.size() > rel.size() && it->first.starts_with(rel) && it->first[rel.size()] == '/'))) {
      drop(it->second.get());
      it = monitors.erase(it);
    }
  }

  void appeared(const std::string& rel) {
    pending.add(rel);
    if (is_folder(join(root, rel)) && watched_folder(rel)) watch_tree(rel, true);
  }

  void vanished(const std::string& rel) {
    pending.add(rel);
    unwatch_tree(rel);
  }

  void handle(GFile* file, GFile* other, GFileMonitorEvent event) {
    const auto rel = relative_to_root(root, path_of(file));
    const auto other_rel = relative_to_root(root, path_of(other));
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        if (rel) pending.add(*rel);
        break;
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        if (rel) appeared(*rel);
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        if (rel) vanished(*rel);
        break;
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_MOVED:
        if (rel) vanished(*rel);
        if (other_rel) appeared(*other_rel);
        break;
      default:
        return;
    }
    if (pending.empty()) return;
    last = WatchClock::now();
    if (timer == 0) {
      first = last;
      arm(report_due(timing, first, last));
    }
  }

  void arm(WatchClock::time_point due) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - WatchClock::now());
    timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, wait.count())), on_timer, this);
  }

  // The timer is set for the first change; later changes move the due time,
  // and the timer sets itself again until it has come.
  bool fire() {
    timer = 0;
    const auto due = report_due(timing, first, last);
    if (WatchClock::now() < due) {
      arm(due);
      return false;
    }
    std::vector<std::string> paths = pending.take();
    if (!paths.empty() && on_changes) on_changes(reported_root, std::move(paths));
    return false;
  }

  static gboolean on_timer(gpointer data) {
    static_cast<State*>(data)->fire();
    return G_SOURCE_REMOVE;
  }

  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
    static_cast<State*>(data)->handle(file, other, event);
  }
};

FolderWatch::FolderWatch(OnChanges on_changes, WatchTiming timing) : state_(std::make_unique<State>()) {
  state_->on_changes = std::move(on_changes);
  state_->timing = timing;
}

FolderWatch::~FolderWatch() = default;

Result<WatchStarted> FolderWatch::start(const std::string& root) {
  stop();
  std::string clean = root;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  struct stat st {};
  if (clean.empty() || ::stat(clean.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(root + " is not a folder");
  state_->root = clean;
  state_->reported_root = root;
  state_->watch_tree("", false);
  return WatchStarted{state_->monitors.size(), state_->complete};
}

void FolderWatch::stop() { state_->clear(); }

const std::string& FolderWatch::root() const { return state_->reported_root; }

std::size_t FolderWatch::folders() const { return state_->monitors.size(); }

}  // namespace glimra
