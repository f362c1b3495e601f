#include "commands/http.h"

namespace glimra {
// Filled in by the HTTP relay work.
}  // namespace glimra
