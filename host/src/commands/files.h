// The project-file commands. Plain POSIX functions: no GTK,
// no JSON transport; the command table decodes arguments and calls these.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace glimra {

inline constexpr std::uint64_t kDefaultMaxEntries = 8000;

// Joins a root-relative path under root, refusing anything that could leave it.
Result<std::string> join_under_root(std::string_view root, std::string_view rel_path);

// One listed entry; names are valid UTF-8 (invalid bytes replaced).
struct TreeEntry {
  std::string path;  // root-relative, components joined by "/"
  std::string name;
  std::string dir;  // "" at the top level
  bool is_file;
};

// Each directory's entries sorted by their bytes, the last directory pushed
// expanded first; ignored, hidden and linked directories are not entered.
// With `under` (a folder relative to root) only that folder is walked, and
// its entries' paths and dirs are given relative to root all the same.
// With `after`, the walk's own folder starts after that name (in the same
// byte order): what follows a listing that folder alone filled to its limit.
Result<std::vector<TreeEntry>> read_tree(const std::string& root, std::optional<std::uint64_t> max_entries,
                                         std::string_view under = {}, std::string_view after = {});

// The listing as a JSON array of {path, name, dir, isFile} objects.
std::string tree_json(const std::vector<TreeEntry>& entries);

// The same entries as a JSON array of their paths alone, a folder's ending
// in "/": a third of the text, and a third of the strings for the page to
// make, for a listing of hundreds of thousands of entries.
std::string tree_paths_json(const std::vector<TreeEntry>& entries);

Result<std::string> read_file(const std::string& root, const std::string& rel_path);

Result<Unit> write_file(const std::string& root, const std::string& rel_path, const std::string& contents);

// {written, mode, dir}
Result<nlohmann::ordered_json> write_bundle(const std::string& root,
                                            const std::vector<std::pair<std::string, std::string>>& files);

Result<Unit> append_live(const std::string& root, const std::string& line);

// Shows the native folder chooser (on the UI thread) and waits for it:
// the chosen path, or nothing when cancelled.
using FolderDialog = std::function<std::optional<std::string>()>;

// The page carries a folder as JSON text and sends it back as `root`: a path
// that is not valid UTF-8 would come back changed, and name another folder.
// Such a path is refused with a sentence that shows it as best it can.
Result<std::string> folder_for_page(std::string path);

// The chosen folder as a string, or null.
Result<nlohmann::ordered_json> pick_folder(const FolderDialog& dialog);

}  // namespace glimra
