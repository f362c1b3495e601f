// Running work on the UI thread (the GLib main context's owner).
#pragma once

#include <functional>

namespace glimra {

// From the UI thread this runs fn at once; from any other thread it queues
// fn on the main loop and returns.
void run_on_ui_thread(std::function<void()> fn);

}  // namespace glimra
