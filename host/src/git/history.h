// Reading the repository's past for the page: a file's text at a base, and
// the bases a reviewer may compare with (branches and recent commits).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace glimra::git {

inline constexpr std::size_t kRecentCommits = 30;

// The text of `path` (relative to the opened folder) at the base, with
// read_file's limits: "file too large to view (>4 MB)", "not a UTF-8 text
// file". Nothing when the file did not exist there, when HEAD has no commit
// yet, or outside a repository.
Result<std::optional<std::string>> git_old_text(const std::string& root,
                                                const std::optional<std::string>& base,
                                                const std::string& path);

struct Branch {
  std::string name;  // "main", "origin/main"
  bool remote = false;
};

struct RecentCommit {
  std::string commit;
  std::string short_id;
  std::string summary;
  std::string author;
  std::string time;  // ISO 8601 UTC with milliseconds
};

struct Bases {
  std::vector<Branch> branches;       // local, then remote, each by name
  std::vector<RecentCommit> commits;  // HEAD's last kRecentCommits, newest first
};

// Nothing outside a repository.
Result<std::optional<Bases>> git_bases(const std::string& root);

// {"branches": [{"name", "remote"}, …],
//  "commits": [{"commit", "short", "summary", "author", "time"}, …]} or null.
std::string bases_json(const std::optional<Bases>& bases);

// Seconds since 1970 as "2026-12-17T13:35:00.000Z".
std::string iso_time(long long seconds);

}  // namespace glimra::git
