/*
 * Reads a file's text as of a base commit, and lists the branches and recent commits that can
 * serve as a base. Both readers open the repository from the folder and keep three outcomes apart:
 * a failure with a message, an empty optional when there is nothing to show, and a value. libgit2
 * objects go into owning handles as soon as they are obtained, so every early return releases
 * them. Strings are copied out before their owner is freed.
 */
#include "git/history.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "commands/files.h"
#include "commands/utf8_text.h"
#include "git/handles.h"
#include "git/repo.h"
#include "json_text.h"

namespace glimra::git {
namespace {

// Exactly 4 MiB still passes; one byte more is refused.
constexpr git_object_size_t kMaxViewBytes = 4'194'304;

// "a\b/./c" → "a/b/c": the page's relative path as a tree path.
std::string tree_path(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  // The comparison is <= so that the part after the last separator is handled too; start then
  // becomes size + 1 and the loop ends. Empty and "." parts are dropped, so "/a//b/" gives "a/b"
  // and "." gives "".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// Appends one kind of branch to out, sorted by name within that kind. Names are gathered in a
// local vector first, so a failure leaves out as it was.
Result<Unit> add_branches(git_repository* repo, git_branch_t kind, std::vector<Branch>& out) {
  git_branch_iterator* it = nullptr;
  if (git_branch_iterator_new(&it, repo, kind) != 0) return fail(last_error());
  BranchIterator iter(it);
  std::vector<Branch> found;
  for (;;) {
    git_reference* r = nullptr;
    git_branch_t type;
    const int rc = git_branch_next(&r, &type, iter.get());
    // GIT_ITEROVER is the normal end of the list; any other nonzero code is a real failure.
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return fail(last_error());
    Reference ref(r);
    // origin/HEAD only points at another branch.
    if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) continue;
    const char* name = nullptr;
    // A branch whose name can't be read is left out instead of failing the whole list.
    if (git_branch_name(&name, ref.get()) != 0) continue;
    found.push_back({fsutil::utf8_lossy(name), kind == GIT_BRANCH_REMOTE});
  }
  std::sort(found.begin(), found.end(), [](const Branch& a, const Branch& b) { return a.name < b.name; });
  out.insert(out.end(), found.begin(), found.end());
  return Unit{};
}

}  // namespace

// Returns nothing when there is no repository, no commit yet, no such path in the base, or
// something other than a file there. It fails on an unknown base, an oversized file or text that
// isn't UTF-8.
Result<std::optional<std::string>> git_old_text(const std::string& root,
                                                const std::optional<std::string>& base,
                                                const std::string& path) {
  using Answer = std::optional<std::string>;
  if (auto safe = join_under_root(root, path); !safe) return fail(safe.error());
  auto opened = open_repo(root);
  if (!opened) return fail(opened.error());
  if (!*opened) return Answer{};
  auto resolved = resolve_base((*opened)->repo.get(), base);
  if (!resolved) return fail(resolved.error());
  if (!resolved->tree) return Answer{};

  // Tree paths start at the repository's top, so the opened folder's prefix goes in front:
  // "inner.txt" opened from sub becomes "sub/inner.txt".
  const std::string in_tree = (*opened)->prefix + tree_path(path);
  git_tree_entry* e = nullptr;
  const int rc = git_tree_entry_bypath(&e, resolved->tree.get(), in_tree.c_str());
  // The path didn't exist in the base, as with a newly added file, which is not an error.
  if (rc == GIT_ENOTFOUND) return Answer{};
  if (rc != 0) return fail(last_error());
  TreeEntry entry(e);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return Answer{};
  git_blob* b = nullptr;
  if (git_blob_lookup(&b, (*opened)->repo.get(), git_tree_entry_id(entry.get())) != 0)
    return fail(last_error());
  Blob blob(b);
  const git_object_size_t size = git_blob_rawsize(blob.get());
  // Checked before the content is copied into a string.
  if (size > kMaxViewBytes) return fail("file too large to view (>4 MB)");
  // The length is passed explicitly because the content may contain NUL bytes, and the copy
  // outlives the blob.
  std::string text(static_cast<const char*>(git_blob_rawcontent(blob.get())), static_cast<std::size_t>(size));
  if (!fsutil::is_valid_utf8(text)) return fail("not a UTF-8 text file");
  return Answer{std::move(text)};
}

Result<std::optional<Bases>> git_bases(const std::string& root) {
  auto opened = open_repo(root);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<Bases>{};
  git_repository* repo = (*opened)->repo.get();
  Bases bases;
  // Local branches come before remote ones because each call appends its own sorted group.
  if (auto r = add_branches(repo, GIT_BRANCH_LOCAL, bases.branches); !r) return fail(r.error());
  if (auto r = add_branches(repo, GIT_BRANCH_REMOTE, bases.branches); !r) return fail(r.error());

  const int unborn = git_repository_head_unborn(repo);
  if (unborn < 0) return fail(last_error());
  // Before the first commit HEAD points at a branch that doesn't exist yet, so there is nothing to
  // walk; the answer has an empty commit list.
  if (unborn == 1) return std::optional<Bases>{std::move(bases)};
  git_revwalk* w = nullptr;
  if (git_revwalk_new(&w, repo) != 0) return fail(last_error());
  RevWalk walk(w);
  if (git_revwalk_sorting(walk.get(), GIT_SORT_TIME) != 0 || git_revwalk_push_head(walk.get()) != 0) {
    return fail(last_error());
  }
  git_oid id;
  // The limit is tested first, so no further commit is fetched once the list is full.
  while (bases.commits.size() < kRecentCommits && git_revwalk_next(&id, walk.get()) == 0) {
    git_commit* c = nullptr;
    if (git_commit_lookup(&c, repo, &id) != 0) return fail(last_error());
    Commit commit(c);
    const char* summary = git_commit_summary(commit.get());
    const git_signature* author = git_commit_author(commit.get());
    // The time shown is the author's, while the walk sorts by commit time, so after a rebase the
    // listed times need not descend.
    bases.commits.push_back({hex_id(&id), short_id(commit.get()), fsutil::utf8_lossy(summary ? summary : ""),
                             fsutil::utf8_lossy(author && author->name ? author->name : ""),
                             iso_time(author ? author->when.time : git_commit_time(commit.get()))});
  }
  return std::optional<Bases>{std::move(bases)};
}

std::string bases_json(const std::optional<Bases>& bases) {
  if (!bases) return "null";
  using J = nlohmann::ordered_json;
  // ordered_json keeps keys in insertion order, so the order written here is the order in the
  // output.
  J branches = J::array();
  for (const Branch& b : bases->branches) branches.push_back(J{{"name", b.name}, {"remote", b.remote}});
  J commits = J::array();
  for (const RecentCommit& c : bases->commits) {
    commits.push_back(J{{"commit", c.commit},
                        {"short", c.short_id},
                        {"summary", c.summary},
                        {"author", c.author},
                        {"time", c.time}});
  }
  J out = J::object();
  out["branches"] = std::move(branches);
  out["commits"] = std::move(commits);
  return to_json_text(out).text;
}

// Formats seconds since 1970 as UTC: 0 gives "1970-01-01T00:00:00.000Z". The milliseconds are a
// fixed "000", as the input has whole seconds only.
std::string iso_time(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

}  // namespace glimra::git
