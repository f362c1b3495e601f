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

// Only the root may be reached through a link (`follow_link`). With
// `within` (the root's real path), a folder that turns out to lie elsewhere
// (a parent swapped for a link during the walk) lists nothing.
std::vector<DirEntry> list_dir(const std::string& path, bool follow_link,
                               const std::string* within = nullptr);

}  // namespace glimra
