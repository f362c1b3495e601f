// The window opens where the reviewer left it: its size, position and
// maximised state are kept under "window" in the app's settings, saved a
// moment after each change and when the window goes.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace glimra {

// Before the window is shown: applies what `data_dir`'s settings hold (a
// size below the minimum, or a place on no monitor, is left out), then keeps
// the settings current.
void keep_window_state(GtkWindow* window, const std::string& data_dir, int min_width, int min_height);

}  // namespace glimra
