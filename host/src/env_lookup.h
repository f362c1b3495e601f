// Reading the environment through a function, so that tests pass a map and
// the app the process's own variables.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace glimra {

// Reads one environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace glimra
