#include "git/handles.h"

namespace glimra::git {

void ensure_started() {
  // Never shut down: workers may still hold repositories when the process ends.
  static const int started = git_libgit2_init();
  (void)started;
}

std::string last_error(const char* fallback) {
  const git_error* e = git_error_last();
  if (e == nullptr || e->message == nullptr || *e->message == '\0') return fallback;
  std::string message = e->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.pop_back();
  return message;
}

}  // namespace glimra::git
