// The native folder chooser, shown on the UI thread for a waiting worker.
#pragma once

#include <optional>
#include <string>

namespace glimra {

// Blocks the calling worker until the user picks a folder (its path) or
// cancels (nothing). Must not be called on the UI thread.
std::optional<std::string> choose_folder_from_worker();

}  // namespace glimra
