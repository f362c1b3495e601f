/*
 * Opens the repository around a folder and resolves a base text to a commit and tree through
 * libgit2. Both steps keep "nothing to show" apart from failure: open_repo gives an empty
 * optional, and resolve_base a Base with null handles. The commit and tree in a Base still depend
 * on the repository they came from, so it must stay open while they are used.
 */
#include "git/repo.h"

#include <filesystem>
#include <system_error>

namespace glimra::git {
namespace {

namespace fs = std::filesystem;

Result<Base> unknown(const std::string& text) { return fail("unknown revision: " + text); }

// Each raw pointer goes into its owning handle as soon as the call succeeds, so a later failure
// still frees it. The id must already be a commit's, as nothing is peeled here.
Result<Base> base_at(std::string rev, const git_oid& id, git_repository* repo) {
  git_commit* c = nullptr;
  if (git_commit_lookup(&c, repo, &id) != 0) return fail(last_error());
  Commit commit(c);
  git_tree* t = nullptr;
  if (git_commit_tree(&t, commit.get()) != 0) return fail(last_error());
  return Base{std::move(rev), std::move(commit), Tree(t)};
}

// What origin/HEAD names, else main, else master.
std::optional<git_oid> default_branch(git_repository* repo) {
  // The first name that resolves wins. The lookup follows symbolic refs, so origin/HEAD yields the
  // commit of the branch it points to.
  for (const char* name : {"refs/remotes/origin/HEAD", "refs/heads/main", "refs/heads/master"}) {
    git_oid id;
    if (git_reference_name_to_id(&id, repo, name) == 0) return id;
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<OpenRepo>> open_repo(const std::string& root) {
  ensure_started();
  std::error_code ec;
  // Links are resolved here and in `top` below, because lexically_relative compares only the path
  // text.
  const fs::path folder = fs::canonical(root, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::optional<OpenRepo>{};
  git_repository* r = nullptr;
  const int rc = git_repository_open_ext(&r, folder.c_str(), 0, nullptr);
  if (rc == GIT_ENOTFOUND) return std::optional<OpenRepo>{};
  if (rc != 0) return fail(last_error("cannot read the git repository"));
  Repository repo(r);
  const char* workdir = git_repository_workdir(repo.get());
  if (git_repository_is_bare(repo.get()) || workdir == nullptr) return std::optional<OpenRepo>{};

  const fs::path top = fs::canonical(workdir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // For a top of /w/p, the folder /w/p/a/b gives "a/b" and the prefix "a/b/"; the top itself gives
  // "." and keeps the prefix empty.
  const fs::path rel = folder.lexically_relative(top);
  std::string prefix;
  if (!rel.empty() && rel != ".") {
    // Inside the repository's own folder (.git): nothing to compare there.
    if (*rel.begin() == ".." || *rel.begin() == ".git") return std::optional<OpenRepo>{};
    prefix = rel.generic_string() + "/";
  }
  return std::optional<OpenRepo>{OpenRepo{std::move(repo), std::move(prefix)}};
}

Result<Base> resolve_base(git_repository* repo, const std::optional<std::string>& base) {
  if (!base || *base == "HEAD") {
    const int unborn = git_repository_head_unborn(repo);
    // Asked before the lookup, which would fail on a HEAD whose branch has no commit yet.
    if (unborn == 1) return Base{"HEAD", nullptr, nullptr};
    if (unborn < 0) return fail(last_error());
    git_oid id;
    if (git_reference_name_to_id(&id, repo, "HEAD") != 0) return fail(last_error());
    return base_at("HEAD", id, repo);
  }
  if (*base == kMergeBase) {
    git_oid head;
    // A HEAD without a commit is an error here, unlike above: there is nothing to take a merge
    // base of.
    if (git_reference_name_to_id(&head, repo, "HEAD") != 0) return unknown(*base);
    const auto other = default_branch(repo);
    if (!other) return fail("no default branch to take the merge base with (origin/HEAD, main or master)");
    git_oid merged;
    if (git_merge_base(&merged, repo, &head, &*other) != 0) return unknown(*base);
    return base_at(*base, merged, repo);
  }
  git_object* o = nullptr;
  if (base->empty() || git_revparse_single(&o, repo, base->c_str()) != 0) return unknown(*base);
  Object obj(o);
  git_object* peeled = nullptr;
  // An annotated tag is followed to its commit; a revision naming a tree or a file cannot be and
  // counts as unknown.
  if (git_object_peel(&peeled, obj.get(), GIT_OBJECT_COMMIT) != 0) return unknown(*base);
  Object commit(peeled);
  return base_at(*base, *git_object_id(commit.get()), repo);
}

std::string hex_id(const git_oid* id) {
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, id);
  return hex;
}

std::string short_id(const git_commit* commit) {
  Buf buf;
  if (git_object_short_id(buf.get(), reinterpret_cast<const git_object*>(commit)) == 0) return buf.str();
  return hex_id(git_commit_id(commit)).substr(0, 7);
}

}  // namespace glimra::git
