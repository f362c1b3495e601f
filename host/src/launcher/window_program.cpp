/*
 * Tries two places relative to the started program and returns the first that this process may
 * execute.
 */
#include "launcher/window_program.h"

#include <unistd.h>

namespace glimra {

Result<std::string> find_window_program(const std::string& self) {
  // Keeps the slash: "/usr/bin/x" gives "/usr/bin/".
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string beside = dir + kWindowProgram;
  const std::string installed = dir + kInstalledWindowDir + "/" + kWindowProgram;
  for (const std::string& path : {beside, installed}) {
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return fail("cannot find the window's program: neither " + beside + " nor " + installed);
}

}  // namespace glimra
