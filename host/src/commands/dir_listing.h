// One directory's entries as the listing and the project search walk them:
// raw names, links left out, nothing at all when the folder cannot be opened.
#pragma once

#include <string>
#include <vector>

namespace glimra {

struct DirEntry {
  std::string name;  // raw bytes
  bool is_dir;       // otherwise a file (regular or special; links are never listed)
};

// Only the root may be reached through a link (`follow_link`).
std::vector<DirEntry> list_dir(const std::string& path, bool follow_link);

}  // namespace glimra
