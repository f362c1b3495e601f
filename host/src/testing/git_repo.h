// A throwaway git repository built with libgit2 for tests: files written,
// staged, removed and committed without a git binary, and a way to ask the
// git binary (where installed) for its own view of the same repository.
#pragma once

#include <git2.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "git/handles.h"
#include "git/repo.h"
#include "testing/temp_dir.h"

namespace glimra::test_support {

// libgit2 calls return zero on success, so anything else becomes an exception carrying the step's
// name and libgit2's own message. A failed setup step then ends the test instead of leaving a
// half-built repository behind.
inline void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + git::last_error());
}

// Owns the libgit2 handle but not the directory, which is left on disk for the caller to remove.
// The usual order is put(), stage(), commit(): put() changes only the working file, stage() copies
// that into the index, and commit() records the index.
class GitRepo {
 public:
  explicit GitRepo(const std::string& path) : path_(path) {
    git::ensure_started();
    git_repository* r = nullptr;
    // The 0 asks for a repository with a working tree, so `.git` lies inside `path`.
    check(git_repository_init(&r, path.c_str(), 0), "init");
    repo_.reset(r);
  }

  git_repository* get() const { return repo_.get(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  void put(const std::string& rel, const std::string& bytes) const {
    const std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Stages the file as it is on disk, or its removal when it is gone.
  void stage(const std::string& rel) const {
    with_index([&](git_index* index) {
      // symlink_status looks at the link itself, so a link whose target is missing still counts as
      // present and is staged rather than removed.
      if (std::filesystem::exists(std::filesystem::symlink_status(*this / rel))) {
        check(git_index_add_bypath(index, rel.c_str()), "add");
      } else {
        check(git_index_remove_bypath(index, rel.c_str()), "remove");
      }
    });
  }

  void put_and_stage(const std::string& rel, const std::string& bytes) const {
    put(rel, bytes);
    stage(rel);
  }

  // Commits the index on HEAD; returns the commit's id.
  std::string commit(const std::string& message, long long when = 1'700'000'000) const {
    git_oid tree_id;
    // The tree is built from the index, so a file that was put but not staged keeps its earlier
    // content in the commit.
    with_index([&](git_index* index) { check(git_index_write_tree(&tree_id, index), "write tree"); });
    git_tree* t = nullptr;
    check(git_tree_lookup(&t, repo_.get(), &tree_id), "tree");
    git::Tree tree(t);
    git_signature* s = nullptr;
    // The caller's `when`, in seconds since the epoch at offset 0, replaces the clock, so the same
    // tree, parent, message and time give the same commit id in every run.
    check(git_signature_new(&s, "Ada Reviewer", "ada@example.org", when, 0), "signature");
    std::unique_ptr<git_signature, void (*)(git_signature*)> sig(s, git_signature_free);
    git::Commit parent;
    git_oid head;
    // In a fresh repository HEAD names a branch that has no commit yet. The lookup then fails,
    // `parent` stays null and the commit becomes a root.
    if (git_reference_name_to_id(&head, repo_.get(), "HEAD") == 0) {
      git_commit* p = nullptr;
      check(git_commit_lookup(&p, repo_.get(), &head), "parent");
      parent.reset(p);
    }
    // Without a parent the one entry is null, and the count of 0 passed below keeps it from being
    // read.
    const git_commit* parents[] = {parent.get()};
    git_oid id;
    // Naming "HEAD" moves the current branch to the new commit, or HEAD itself when it is
    // detached.
    check(git_commit_create(&id, repo_.get(), "HEAD", sig.get(), sig.get(), nullptr, message.c_str(),
                            tree.get(), parent ? 1 : 0, parents),
          "commit");
    return git::hex_id(&id);
  }

  // `at` is a full hex id, as commit() returns. The final 1 lets an existing branch be moved,
  // though libgit2 refuses that for the branch HEAD is on.
  void branch(const std::string& name, const std::string& at) const {
    git_oid id;
    check(git_oid_fromstr(&id, at.c_str()), "oid");
    git_commit* c = nullptr;
    check(git_commit_lookup(&c, repo_.get(), &id), "lookup");
    git::Commit commit(c);
    git_reference* r = nullptr;
    check(git_branch_create(&r, repo_.get(), name.c_str(), commit.get(), 1), "branch");
    git_reference_free(r);
  }

  // Takes a full name such as "refs/remotes/origin/main", so it can make refs that branch()
  // cannot; an existing one is overwritten.
  void set_ref(const std::string& name, const std::string& at) const {
    git_oid id;
    check(git_oid_fromstr(&id, at.c_str()), "oid");
    git_reference* r = nullptr;
    check(git_reference_create(&r, repo_.get(), name.c_str(), &id, 1, nullptr), "ref");
    git_reference_free(r);
  }

  // Points HEAD at a branch without touching the files.
  void head_on(const std::string& branch) const {
    // The branch need not exist: HEAD is then unborn, and the next commit() starts a history
    // without a parent.
    check(git_repository_set_head(repo_.get(), ("refs/heads/" + branch).c_str()), "set head");
  }

  // Needs a commit on HEAD. Later commits move HEAD alone and leave the branch where it was.
  void detach() const { check(git_repository_detach_head(repo_.get()), "detach"); }

 private:
  // Runs `f` on the repository's index and then saves it. When `f` throws, the handle is still
  // freed but the write is skipped, so the index file stays as it was.
  template <class F>
  void with_index(F&& f) const {
    git_index* index = nullptr;
    check(git_repository_index(&index, repo_.get()), "index");
    std::unique_ptr<git_index, void (*)(git_index*)> owned(index, git_index_free);
    f(index);
    check(git_index_write(index), "write index");
  }

  std::string path_;
  git::Repository repo_;
};

inline bool have_git_binary() { return std::system("git --version >/dev/null 2>&1") == 0; }

// Standard output of a git command run in `dir`; it must not write the index.
inline std::string git_output(const std::string& dir, const std::string& args) {
  // The variable keeps commands such as `git status` from refreshing the index as a side effect.
  // `args` reaches the shell as written, so it can hold several arguments; `dir` must contain no
  // single quote.
  const std::string command = "GIT_OPTIONAL_LOCKS=0 git -C '" + dir + "' " + args + " 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  // The exit status is not passed on, so a command that fails without output looks the same as one
  // that had nothing to print.
  return out;
}

}  // namespace glimra::test_support
