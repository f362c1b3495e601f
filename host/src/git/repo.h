// Finding the repository that holds an opened folder, and turning the
// page's base (HEAD, a revision, or the merge base with the default branch)
// into a commit and its tree. Shared by the git commands.
#pragma once

#include <optional>
#include <string>

#include "git/handles.h"
#include "result.h"

namespace glimra::git {

struct OpenRepo {
  Repository repo;
  // The opened folder relative to the working tree: "" at its top, otherwise
  // "a/b/" (with the slash), which every repository path under it starts with.
  std::string prefix;
};

// Nothing when the folder is not inside a repository with a working tree;
// fails with libgit2's message when the repository cannot be read.
Result<std::optional<OpenRepo>> open_repo(const std::string& root);

// The base text asked for: null and "HEAD" mean HEAD, "merge-base" the merge
// base of HEAD with the default branch, anything else a revision.
inline constexpr const char* kMergeBase = "merge-base";

struct Base {
  std::string rev;  // what was asked for; "HEAD" for null
  Commit commit;    // null only for HEAD in a repository with no commit yet
  Tree tree;        // null with commit
};

// Fails with "unknown revision: <text>" when the base does not name a commit.
Result<Base> resolve_base(git_repository* repo, const std::optional<std::string>& base);

// A commit's id in full hex.
std::string hex_id(const git_oid* id);

// A commit's shortest unambiguous id (at least 7 characters).
std::string short_id(const git_commit* commit);

}  // namespace glimra::git
