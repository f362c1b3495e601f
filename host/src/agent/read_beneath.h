// Reading the review's files beneath the project root without following
// symbolic links: the project is untrusted, and a `.glimra` that links
// elsewhere must not make the reviewer's tools read (and show) that file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/fs_util.h"
#include "result.h"

namespace glimra {

// The regular file `rel_path` beneath `root`, opened read-only; nothing when
// it (or a folder on the way) does not exist. A link on the way is refused:
// "refusing to read through a symbolic link: .glimra".
Result<std::optional<fsutil::UniqueFd>> open_beneath_for_reading(const std::string& root,
                                                                 std::string_view rel_path);

// The whole file, refused past `max_bytes`; nothing when it does not exist.
Result<std::optional<std::string>> read_beneath(const std::string& root, std::string_view rel_path,
                                                std::size_t max_bytes);

}  // namespace glimra
