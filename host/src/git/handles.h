// Owning handles for libgit2 objects, the library's one-time start, and
// its last error as a sentence. Everything in git/ holds libgit2 objects
// through these, so no path can leak or double-free one.
#pragma once

#include <git2.h>

#include <memory>
#include <string>

namespace glimra::git {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const noexcept {
    if (p) Free(p);
  }
};

template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Handle<git_repository, git_repository_free>;
using Object = Handle<git_object, git_object_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Blob = Handle<git_blob, git_blob_free>;
using Diff = Handle<git_diff, git_diff_free>;
using Patch = Handle<git_patch, git_patch_free>;
using Reference = Handle<git_reference, git_reference_free>;
using BranchIterator = Handle<git_branch_iterator, git_branch_iterator_free>;
using RevWalk = Handle<git_revwalk, git_revwalk_free>;

// A git_buf filled by libgit2 and released with it.
class Buf {
 public:
  Buf() = default;
  ~Buf() { git_buf_dispose(&buf_); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  git_buf* get() { return &buf_; }
  std::string str() const { return buf_.ptr ? std::string(buf_.ptr, buf_.size) : std::string(); }

 private:
  git_buf buf_ = GIT_BUF_INIT;
};

// Starts libgit2 once for the life of the process (thread-safe).
void ensure_started();

// libgit2's message for the last failure on this thread, or a fallback.
std::string last_error(const char* fallback = "git operation failed");

}  // namespace glimra::git
