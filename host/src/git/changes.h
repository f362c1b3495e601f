// What changed in the opened folder since a base commit: the working tree
// (index included) against the base's tree, plus untracked files, as
// `git diff <base>` and `git status -uall` would show them together.
// Read-only: the index is read, never refreshed or written, and nothing
// under .git changes.
//
// Answer (JSON, keys in this order), or null outside a repository:
//   {"base": {"rev", "commit", "summary"},
//    "files": [{"path", "status", "oldPath", "added", "deleted", "binary",
//               "hunks": [[newStart, newLines, oldStart, oldLines], …], "id"}, …],
//    "truncated": bool}
// - paths are relative to the opened folder, "/"-separated, in byte order;
//   only changes under the opened folder are listed;
// - status: "added", "modified", "deleted", "renamed", "untracked" or
//   "typechange"; oldPath is null unless renamed;
// - hunks carry no context lines; a file over 4 MiB, or whose changed lines
//   are not UTF-8 text, is binary, with no hunks and no line counts;
// - untracked files are listed one by one, but not those .gitignore ignores
//   nor those in folders a project listing skips;
// - truncated: more than kMaxChangedFiles files changed; the first of them
//   in path order are listed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace glimra::git {

inline constexpr std::size_t kMaxChangedFiles = 5000;
// Sources examined per file when pairing renames; past it a large change
// set would spend its time in the quadratic similarity search.
inline constexpr std::size_t kRenameLimit = 400;

struct ChangedFile {
  std::string path;
  std::string status;
  std::optional<std::string> old_path;
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
  bool binary = false;
  std::vector<std::array<int, 4>> hunks;  // newStart, newLines, oldStart, oldLines
  std::optional<std::string> id;
};

struct BaseInfo {
  std::string rev;
  std::optional<std::string> commit;
  std::optional<std::string> summary;
};

struct Changes {
  BaseInfo base;
  std::vector<ChangedFile> files;
  bool truncated = false;
};

// Nothing outside a repository. Fails with "unknown revision: <text>" for a
// base that names no commit, or libgit2's message when the repository
// cannot be read.
Result<std::optional<Changes>> git_changes(const std::string& root, const std::optional<std::string>& base);

std::string changes_json(const std::optional<Changes>& changes);

}  // namespace glimra::git
