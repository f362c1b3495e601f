// The main window and its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app_context.h"
#include "dispatcher.h"

namespace glimra {

struct ShellOptions {
  bool automation = false;  // allow WebDriver to drive this window
  std::string data_dir;     // where the window's size is kept; none when empty
};

// Creates, shows and loads the one window, and answers its web view.
// Everything passed in outlives it.
WebKitWebView* open_main_window(GtkApplication* app, const AppContext& context, const Dispatcher& dispatcher,
                                const ShellOptions& options);

}  // namespace glimra
