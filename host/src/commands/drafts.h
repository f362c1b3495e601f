// Review drafts: the page's autosave, kept in the user's data folder (never in
// the project, which stays read-only until the reviewer exports). One file per
// project root, named by the SHA-256 of the root path, and a second one beside
// it (the aside) where the page saves a review while the first cannot be read
// and must be kept as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "env_lookup.h"
#include "result.h"

namespace glimra {

// "$XDG_DATA_HOME/glimra-code-viewer", with XDG_DATA_HOME defaulting to
// "$HOME/.local/share" when unset, empty or relative.
Result<std::string> app_data_dir(const EnvLookup& env);

// "<app data folder>/drafts".
Result<std::string> drafts_dir(const EnvLookup& env);

// mkdir -p where every folder it makes is private to the user (mode 0700).
// Folders that exist already are left as they are.
Result<Unit> create_private_dirs(const std::string& path);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

enum class DraftSlot { kMain, kAside };

// The slot named by a command's "slot" argument: absent for the main one.
Result<DraftSlot> draft_slot(const std::optional<std::string>& name);

// The draft file of a project root inside the drafts folder.
std::string draft_path(const std::string& dir, const std::string& root, DraftSlot slot = DraftSlot::kMain);

// Replaces the root's draft with `draft` (a JSON text) in one atomic rename,
// creating missing folders with mode 0700.
Result<Unit> save_draft(const std::string& dir, const std::string& root, const std::string& draft,
                        DraftSlot slot = DraftSlot::kMain);

// The draft's text, or nothing when the root has none. A file that is not
// JSON is an error and stays where it is.
Result<std::optional<std::string>> load_draft(const std::string& dir, const std::string& root,
                                              DraftSlot slot = DraftSlot::kMain);

// Removes the root's draft; no draft is fine.
Result<Unit> delete_draft(const std::string& dir, const std::string& root, DraftSlot slot = DraftSlot::kMain);

}  // namespace glimra
