// Writes the window icon drawn in code as a PAM image (RGB_ALPHA) on standard
// output, so the installed icons can be compared with it.
#include <cstdio>

#include "app_context.h"

int main() {
  const glimra::Icon icon = glimra::make_window_icon();
  std::printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", icon.width,
              icon.height);
  std::fwrite(icon.rgba.data(), 1, icon.rgba.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
