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

// Array of TreeEntry objects ({path, name, dir, isFile}).
Result<nlohmann::ordered_json> read_tree(const std::string& root, std::optional<std::uint64_t> max_entries);

Result<std::string> read_file(const std::string& root, const std::string& rel_path);

Result<Unit> write_file(const std::string& root, const std::string& rel_path, const std::string& contents);

// {written, mode, dir}
Result<nlohmann::ordered_json> write_bundle(const std::string& root,
                                            const std::vector<std::pair<std::string, std::string>>& files);

Result<Unit> append_live(const std::string& root, const std::string& line);

// Shows the native folder chooser (on the UI thread) and waits for it:
// the chosen path, or nothing when cancelled.
using FolderDialog = std::function<std::optional<std::string>()>;

// The chosen folder as a string, or null.
nlohmann::ordered_json pick_folder(const FolderDialog& dialog);

}  // namespace glimra
