// Where the window's program lives, found from the program that was started:
// beside it in a build tree, under lib/ when installed. The program people
// start links neither GTK nor WebKit, so the agent's verbs, --help and
// --version answer without loading them; a window run replaces it with the
// window's program (same process, same arguments).
#pragma once

#include <string>

#include "result.h"

namespace glimra {

inline constexpr const char* kWindowProgram = "glimra-code-viewer-window";
// From the folder of the installed program (bin/) to the window's.
inline constexpr const char* kInstalledWindowDir = "../lib/glimra-code-viewer";

// The window's program for the program at `self` (an absolute path, as
// /proc/self/exe names it); an error names where it was looked for.
Result<std::string> find_window_program(const std::string& self);

}  // namespace glimra
