// The directories project listings and searches never enter: generated and
// dependency folders by exact name, and every hidden directory but .glimra,
// where the review bundle and live log live.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace glimra {

inline constexpr std::array<std::string_view, 17> kIgnoredDirs = {
    "node_modules",   ".git",        ".idea",         ".vscode",     "vendor", "dist",
    "build",          "__pycache__", ".pytest_cache", ".mypy_cache", "target", "coverage",
    ".glimra-review", "twig-cache",  ".venv",         "venv",        "env"};

inline bool skipped_dir(std::string_view name) {
  if (std::find(kIgnoredDirs.begin(), kIgnoredDirs.end(), name) != kIgnoredDirs.end()) return true;
  return name.starts_with('.') && name != ".glimra";
}

}  // namespace glimra
