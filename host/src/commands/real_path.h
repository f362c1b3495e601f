// Where an open file or folder really is, once every symbolic link on the
// way has been followed: reads may go through links, but only to what lies
// within the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimra::fsutil {

// The absolute path the descriptor refers to (from /proc/self/fd); nothing
// when the system cannot say.
std::optional<std::string> real_path(int fd);

// The real path of the folder at `path`, links followed.
std::optional<std::string> real_dir_path(const std::string& path);

// Whether the real path `path` is `root` itself or lies below it.
bool lies_within(std::string_view path, std::string_view root);

}  // namespace glimra::fsutil
