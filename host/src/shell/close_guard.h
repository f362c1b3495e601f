// Closing the window lets the page finish saving first: the first close
// request asks the page to flush its pending work and closes when the page
// answers, or after a short wait at most.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace glimra {

// The page's hook: an async function on `window` the host awaits before
// closing. A page without it closes at once.
inline constexpr const char* kBeforeCloseHook = "__glimraBeforeClose";

// How long the host waits for the page at most.
inline constexpr unsigned kBeforeCloseWaitMs = 2000;

void guard_close(GtkWidget* window, WebKitWebView* view);

}  // namespace glimra
