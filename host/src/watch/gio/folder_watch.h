// One open folder watched for changes: a GLib file monitor on each of its
// folders (the folders the listing skips left out, links never followed),
// folders that appear later taken in as they come, and the changed paths
// reported together once the writes pause. No polling: the kernel's
// notifications drive it. Lives on the thread that owns the default main
// context (the UI thread), where its reports run too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "result.h"
#include "watch/changed_paths.h"

namespace glimra {

struct WatchStarted {
  std::size_t folders = 0;  // monitors set up
  bool complete = true;     // false when the folder cap left some unwatched
};

class FolderWatch {
 public:
  // Root-relative paths, each once per report, in the order first seen.
  using OnChanges = std::function<void(const std::string& root, std::vector<std::string> paths)>;

  // Each watched folder costs one inotify watch, a per-user resource; past
  // this many the rest of a huge tree goes unwatched.
  static constexpr std::size_t kMaxFolders = 20000;

  explicit FolderWatch(OnChanges on_changes, WatchTiming timing = {});
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches `root` instead of whatever was watched before.
  Result<WatchStarted> start(const std::string& root);
  void stop();

  const std::string& root() const;
  std::size_t folders() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace glimra
