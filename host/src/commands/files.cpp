#include "commands/files.h"

namespace glimra {
// Filled in by the project-file-commands work.
}  // namespace glimra
