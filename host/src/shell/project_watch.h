// The open folder's watch, tied to the page: the page starts it when it
// opens a folder (the `watch_folder` command), each report goes to the page
// as a "files-changed" event, and host-side followers hear it too.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "result.h"
#include "shell/page_events.h"
#include "watch/gio/folder_watch.h"

namespace glimra {

class ProjectWatch {
 public:
  // Hears every report (root, root-relative paths) on the UI thread, and
  // each new watch with its root and no paths.
  using Follower = std::function<void(const std::string& root, const std::vector<std::string>& paths)>;

  explicit ProjectWatch(const PageEvents& events);

  void add_follower(Follower follower) { followers_.push_back(std::move(follower)); }

  // On the UI thread: {folders, complete}.
  Result<nlohmann::ordered_json> watch(const std::string& root);

 private:
  const PageEvents& events_;
  std::vector<Follower> followers_;
  FolderWatch watch_;
};

}  // namespace glimra
