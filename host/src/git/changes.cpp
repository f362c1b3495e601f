/*
 * Compares a working folder with a base through libgit2 and renders the outcome as JSON.
 * git_changes opens the repository, resolves the base, diffs its tree against the index and
 * working files and pairs up renames. It then filters, sorts and caps the list, and only after
 * that reads a patch for the files that remain. When open_repo finds nothing to open, the result
 * is empty and changes_json writes null; a failing libgit2 call comes back as an error.
 */
#include "git/changes.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/ignore.h"
#include "commands/utf8_text.h"
#include "git/handles.h"
#include "git/repo.h"
#include "json_text.h"

namespace glimra::git {
namespace {

// 4 MiB. A file above it on either side is listed as binary, without line counts or hunks.
constexpr git_off_t kMaxTextBytes = 4'194'304;

// The listing's skipped folders as in-memory ignore rules: they apply to
// untracked files only and are never written anywhere.
std::string listing_ignore_rules() {
  // Later rules win: all dotted folders are ignored first, then .glimra is taken back in. The
  // trailing slash limits a rule to folders.
  std::string rules = ".*/\n!.glimra/\n";
  for (std::string_view name : kIgnoredDirs) {
    // Dotted names are left out because the first rule covers them.
    if (!name.starts_with('.')) rules.append(name).append("/\n");
  }
  return rules;
}

// Null marks a status that stays out of the list, so it is tested before the name is used. A copy
// counts as added, a conflicted file as modified.
const char* status_name(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_COPIED:
      return "added";
    case GIT_DELTA_DELETED:
      return "deleted";
    case GIT_DELTA_RENAMED:
      return "renamed";
    case GIT_DELTA_UNTRACKED:
      return "untracked";
    case GIT_DELTA_TYPECHANGE:
      return "typechange";
    case GIT_DELTA_MODIFIED:
    case GIT_DELTA_CONFLICTED:
      return "modified";
    default:
      return nullptr;
  }
}

bool too_large(const git_diff_delta* d) {
  return d->new_file.size > static_cast<std::uint64_t>(kMaxTextBytes) ||
         d->old_file.size > static_cast<std::uint64_t>(kMaxTextBytes);
}

// Line counts and hunks from the file's patch; false when it is not text.
Result<bool> read_patch(git_diff* diff, std::size_t index, ChangedFile& out) {
  git_patch* p = nullptr;
  if (git_patch_from_diff(&p, diff, index) != 0) return fail(last_error());
  Patch patch(p);
  // For a binary file libgit2 may succeed without producing a patch, and it may find out that a
  // file is binary only on loading it, so both are checked here.
  if (!patch || (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY)) return false;
  const std::size_t hunks = git_patch_num_hunks(patch.get());
  out.hunks.reserve(hunks);
  for (std::size_t h = 0; h < hunks; ++h) {
    const git_diff_hunk* hunk = nullptr;
    std::size_t lines = 0;
    if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) return fail(last_error());
    for (std::size_t l = 0; l < lines; ++l) {
      const git_diff_line* line = nullptr;
      if (git_patch_get_line_in_hunk(&line, patch.get(), h, l) != 0) return fail(last_error());
      // With no context lines, what this skips is the note about a missing newline at the end of a
      // file.
      if (line->origin != GIT_DIFF_LINE_ADDITION && line->origin != GIT_DIFF_LINE_DELETION) continue;
      if (!fsutil::is_valid_utf8(std::string_view(line->content, line->content_len))) {
        // Drops the hunks gathered so far, so a file reported as binary carries none.
        out.hunks.clear();
        return false;
      }
    }
    out.hunks.push_back({hunk->new_start, hunk->new_lines, hunk->old_start, hunk->old_lines});
  }
  std::size_t added = 0, deleted = 0;
  if (git_patch_line_stats(nullptr, &added, &deleted, patch.get()) != 0) return fail(last_error());
  out.added = added;
  out.deleted = deleted;
  return true;
}

}  // namespace

Result<std::optional<Changes>> git_changes(const std::string& root, const std::optional<std::string>& base) {
  auto opened = open_repo(root);
  if (!opened) return fail(opened.error());
  if (!*opened) return std::optional<Changes>{};
  git_repository* repo = (*opened)->repo.get();
  const std::string& prefix = (*opened)->prefix;

  auto resolved = resolve_base(repo, base);
  if (!resolved) return fail(resolved.error());
  Changes changes;
  changes.base.rev = resolved->rev;
  // The base may have a tree but no commit; commit and summary then stay unset and are written as
  // null.
  if (resolved->commit) {
    changes.base.commit = hex_id(git_commit_id(resolved->commit.get()));
    const char* summary = git_commit_summary(resolved->commit.get());
    changes.base.summary = summary ? fsutil::utf8_lossy(summary) : std::string();
  }

  // Has to come before the diff, which applies the rules while it walks the folder.
  if (git_ignore_add_rule(repo, listing_ignore_rules().c_str()) != 0) return fail(last_error());

  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  // No GIT_DIFF_UPDATE_INDEX: refreshed stat data would be written back.
  opts.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
               GIT_DIFF_SHOW_UNTRACKED_CONTENT | GIT_DIFF_INCLUDE_TYPECHANGE;
  // Without context or merging, a hunk covers changed lines only, and two edits with one unchanged
  // line between them stay two hunks.
  opts.context_lines = 0;
  opts.interhunk_lines = 0;
  // libgit2 applies the same limit and marks larger files as binary.
  opts.max_size = kMaxTextBytes;
  // The path list takes a mutable char pointer. The string belongs to `opened`, which outlives the
  // diff.
  char* spec = const_cast<char*>(prefix.c_str());
  if (!prefix.empty()) {
    // Literal: a folder name holding "*" or "[" is not a pattern.
    opts.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    opts.pathspec = {&spec, 1};
  }
  git_diff* d = nullptr;
  if (git_diff_tree_to_workdir_with_index(&d, repo, resolved->tree.get(), &opts) != 0)
    return fail(last_error());
  Diff diff(d);

  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  // Untracked files can be the new side of a rename, so a file moved without `git add` is still
  // paired with its old path.
  find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_FOR_UNTRACKED;
  find.rename_threshold = 50;
  find.rename_limit = kRenameLimit;
  if (git_diff_find_similar(diff.get(), &find) != 0) return fail(last_error());

  // The path is a view into the diff's own strings, valid as long as `diff` lives. The index leads
  // back to the delta after sorting.
  struct Listed {
    std::string_view path;
    std::size_t index;
  };
  std::vector<Listed> listed;
  const std::size_t count = git_diff_num_deltas(diff.get());
  listed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (status_name(delta->status) == nullptr) continue;
    std::string_view path = delta->new_file.path;
    if (!path.starts_with(prefix)) continue;
    // With the prefix "web/", "web/src/a.ts" is listed as "src/a.ts".
    listed.push_back({path.substr(prefix.size()), i});
  }
  // Sorted before the cut, so a list over the limit keeps the first paths in byte order.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
  if (listed.size() > kMaxChangedFiles) {
    listed.resize(kMaxChangedFiles);
    changes.truncated = true;
  }

  changes.files.reserve(listed.size());
  for (const Listed& item : listed) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), item.index);
    ChangedFile file;
    file.path = fsutil::utf8_lossy(item.path);
    file.status = status_name(delta->status);
    if (delta->status == GIT_DELTA_RENAMED) {
      std::string_view old_path = delta->old_file.path;
      // An old path that does not start with the prefix is kept whole, relative to the repository.
      if (old_path.starts_with(prefix)) old_path.remove_prefix(prefix.size());
      file.old_path = fsutil::utf8_lossy(old_path);
    }
    const bool empty_new_file = (delta->status == GIT_DELTA_UNTRACKED || delta->status == GIT_DELTA_ADDED) &&
                                delta->new_file.size == 0;
    if (too_large(delta) || (delta->flags & GIT_DIFF_FLAG_BINARY)) {
      file.binary = true;
    } else if (!empty_new_file) {
      // libgit2 1.5 frees the patch of an empty untracked file twice; such
      // a file has no lines anyway.
      auto text = read_patch(diff.get(), item.index, file);
      if (!text) return fail(text.error());
      file.binary = !*text;
    }
    // The patch hashed the working file when it read it.
    const git_diff_delta* after = git_diff_get_delta(diff.get(), item.index);
    // The id stays unset for a deleted file, which has no new content, and wherever libgit2 has
    // not computed a hash.
    if (after->status != GIT_DELTA_DELETED && (after->new_file.flags & GIT_DIFF_FLAG_VALID_ID) &&
        !git_oid_is_zero(&after->new_file.id)) {
      file.id = hex_id(&after->new_file.id);
    }
    changes.files.push_back(std::move(file));
  }
  return std::optional<Changes>{std::move(changes)};
}

std::string changes_json(const std::optional<Changes>& changes) {
  if (!changes) return "null";
  using J = nlohmann::ordered_json;
  const auto opt = [](const std::optional<std::string>& s) { return s ? J(*s) : J(nullptr); };
  J files = J::array();
  for (const ChangedFile& f : changes->files) {
    J hunks = J::array();
    for (const auto& h : f.hunks) hunks.push_back(J::array({h[0], h[1], h[2], h[3]}));
    files.push_back(J{{"path", f.path},
                      {"status", f.status},
                      {"oldPath", opt(f.old_path)},
                      {"added", f.added},
                      {"deleted", f.deleted},
                      {"binary", f.binary},
                      {"hunks", std::move(hunks)},
                      {"id", opt(f.id)}});
  }
  // ordered_json keeps insertion order, so the order of these statements is the order of the keys
  // in the text.
  J out = J::object();
  out["base"] = J{{"rev", changes->base.rev},
                  {"commit", opt(changes->base.commit)},
                  {"summary", opt(changes->base.summary)}};
  out["files"] = std::move(files);
  out["truncated"] = changes->truncated;
  return to_json_text(out).text;
}

}  // namespace glimra::git
