// The folders reviewed before, most recent first: "recent.json" in the
// app's data folder, at most ten, each with its review's comment count and
// when it was last reviewed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"

namespace glimra {

inline constexpr const char* kRecentFile = "recent.json";
inline constexpr std::size_t kMaxRecent = 10;

// Notes `root` reviewed at `now_ms` (milliseconds since the epoch), with
// `comments` when given (else the count it had). A folder `opened` goes
// first; a count changed later leaves it in its place, so a draft saved
// after the next folder opened does not push that one down. The eleventh
// goes.
Result<Unit> touch_recent(const std::string& dir, const std::string& root, std::optional<std::uint64_t> comments,
                          std::int64_t now_ms, bool opened = true);

// Takes `root` off the list; one not on it is fine.
Result<Unit> remove_recent(const std::string& dir, const std::string& root);

// The list as the page shows it: [{root, name, comments, lastReviewed,
// exists}], `exists` false for a folder that is gone.
nlohmann::ordered_json list_recent(const std::string& dir, const std::function<bool(const std::string&)>& is_folder);

}  // namespace glimra
