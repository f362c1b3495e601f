// Where an open file or folder really is, once every symbolic link on the
// way has been followed: reads may go through links, but only to what lies
// within the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/fs_util.h"

namespace glimra::fsutil {

// The absolute path the descriptor refers to (from /proc/self/fd); nothing
// when the system cannot say.
std::optional<std::string> real_path(int fd);

// The real path of the folder at `path`, links followed.
std::optional<std::string> real_dir_path(const std::string& path);

// Whether the real path `path` is `root` itself or lies below it.
bool lies_within(std::string_view path, std::string_view root);

// Opens the relative path `rel` (a link as its last part is never followed)
// beneath the folder open as `root_fd`, whose real path is `root_real`;
// invalid when it cannot be opened or lies outside that folder (a parent
// swapped for a link meanwhile). One openat2 call where the kernel has it,
// which refuses a way out as it resolves; else open_within_checked.
UniqueFd open_within(int root_fd, std::string_view root_real, const char* rel, int flags);

// The same by opening, then looking up where the file really is.
UniqueFd open_within_checked(int root_fd, std::string_view root_real, const char* rel, int flags);

}  // namespace glimra::fsutil
