// The app's remembered settings: one JSON object, "settings.json" in the
// app's data folder. Each top-level key belongs to one writer (the window's
// size and place under "window", the page's theme and pane widths under
// "page"); a writer replaces its keys and leaves the others as they are.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "result.h"

namespace glimra {

inline constexpr const char* kSettingsFile = "settings.json";

// The settings object; empty when there is none yet (or the file is not one).
nlohmann::ordered_json load_settings(const std::string& dir);

// Sets each key of `values` (an object) in the file, atomically.
Result<Unit> merge_settings(const std::string& dir, const nlohmann::ordered_json& values);

}  // namespace glimra
