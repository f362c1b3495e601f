// Small JSON files of the app's own in its data folder (settings, recent
// reviews): read whole, and replaced whole in one atomic rename.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "result.h"

namespace glimra {

// The file's JSON value; null when it is missing or is not JSON (such a file
// holds nothing worth keeping and is replaced by the next write).
nlohmann::ordered_json read_json_file(const std::string& dir, const std::string& name);

// Replaces `name` in `dir` (created private when missing) with `value`.
Result<Unit> write_json_file(const std::string& dir, const std::string& name, const nlohmann::ordered_json& value);

}  // namespace glimra
