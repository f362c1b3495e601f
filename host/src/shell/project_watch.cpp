/*
 * Passes each folder report to the page first and then to the followers, in the order they were
 * added; starting a watch calls the same followers with an empty path list.
 */
#include "shell/project_watch.h"

#include <cstdio>

namespace glimra {

ProjectWatch::ProjectWatch(const PageEvents& events)
    : events_(events), watch_([this](const std::string& root, std::vector<std::string> paths) {
        events_.post("files-changed", files_changed_payload(root, paths));
        for (const Follower& f : followers_) f(root, paths);
      }) {}

Result<nlohmann::ordered_json> ProjectWatch::watch(const std::string& root) {
  auto started = watch_.start(root);
  if (!started) return fail(started.error());
  if (!started->complete)
    std::fprintf(stderr, "glimra-code-viewer: %s has more than %zu folders; the rest are not watched\n",
                 root.c_str(), FolderWatch::kMaxFolders);
  // A failed start returns earlier, so followers keep their old root.
  for (const Follower& f : followers_) f(root, {});
  nlohmann::ordered_json answer;
  answer["folders"] = started->folders;
  answer["complete"] = started->complete;
  return answer;
}

}  // namespace glimra
