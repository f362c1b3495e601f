// A project folder with a review, for the agent's tests: two comments in an
// exported review.json or in the window's draft, and the environment that
// points the drafts folder into the test's own temp folder.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "commands/drafts.h"
#include "env_lookup.h"
#include "testing/temp_dir.h"

namespace glimra::test_support {

inline constexpr const char* kReviewId = "0123456789abcdef0123456789abcdef";

inline std::string two_comments() {
  return R"([{"id":"c1-rld","file":"src/a.py","language":"python","range":{"start":3,"end":4},"snippet":"x","severity":"must-fix","body":"Bound the query","tags":[],"ragContext":[],"createdAt":null},)"
         R"({"id":"c2-1j6q","file":"b.py","language":"python","range":{"start":7,"end":7},"snippet":"y","severity":"question","body":"Why?","tags":["q"],"ragContext":[],"createdAt":null}])";
}

class ReviewedFolder {
 public:
  ReviewedFolder() { project.put("src/a.py", "x\n"); }

  EnvLookup env() const {
    return [home = home.path()](const std::string& name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
  }
  std::string drafts() const { return home / ".local/share/glimra-code-viewer/drafts"; }

  void exported(const std::string& comments_json = two_comments(), const std::string& id = kReviewId) const {
    project.put(".glimra/review/review.json",
                R"({"schemaVersion":"1.0","comments":)" + comments_json + R"(,"reviewId":")" + id + "\"}");
  }
  void draft(const std::string& thread_json = "[]") const {
    (void)save_draft(drafts(), project.path(),
                     R"({"version":1,"root":")" + project.path() + R"(","comments":)" + two_comments() +
                         R"(,"idCounter":2,"reviewId":")" + kReviewId + R"(","thread":)" + thread_json + "}");
  }
  void replies(const std::string& lines) const { project.put(".glimra/review/replies.jsonl", lines); }

  TempDir project;
  TempDir home;
};

}  // namespace glimra::test_support
