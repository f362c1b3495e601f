// Writing beneath the project root without following symbolic links.
//
// The project under review is untrusted: a `.glimra` that is a link to
// ~/.ssh must not turn "Export review" into a write there. Every write opens
// the root (which the user chose, so a link there is fine), then each folder
// below it relative to its parent with O_NOFOLLOW, creating the missing ones,
// and creates or replaces the file relative to its folder. A link anywhere
// beneath the root is refused by name.
#pragma once

#include <string>
#include <string_view>

#include "commands/fs_util.h"
#include "result.h"

namespace glimra {

// "refusing to write through a symbolic link: .glimra"
std::string link_refusal(std::string_view rel_link);

// The folder `rel_dir` (components separated by "/"; "" and "." are skipped)
// beneath `root`, opened without following links and created with every
// missing ancestor. The root itself must exist: it is never created.
Result<fsutil::UniqueFd> open_dir_beneath(const std::string& root, std::string_view rel_dir);

// Replaces the whole content of `rel_path` beneath `root` without ever
// leaving it half-written: the data goes to an unnamed (or, where the file
// system has none, a ".glimra-tmp-" named) temporary file in the same
// folder, is flushed and renamed over the target. An existing file keeps its
// permission bits; a new one gets 0666 less the umask. A link in the last
// component is replaced, not written through. Leftover temporary files of a
// writer that died are removed first.
Result<Unit> replace_beneath(const std::string& root, std::string_view rel_path, std::string_view contents);

// Appends `record` to `rel_path` beneath `root` (created when missing) with
// one write in append mode, so records from several writers never mix. Only
// a regular file is accepted; a link in the last component is refused.
Result<Unit> append_beneath(const std::string& root, std::string_view rel_path, std::string_view record);

}  // namespace glimra
