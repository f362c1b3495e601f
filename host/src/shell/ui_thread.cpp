/*
 * Moves the callable to the heap and hands it to GLib's default main context, which runs it once
 * and then deletes it through the destroy notify.
 */
#include "shell/ui_thread.h"

#include <glib.h>

#include <memory>

namespace glimra {

void run_on_ui_thread(std::function<void()> fn) {
  // Owned by GLib until its destroy notify runs.
  auto* boxed = std::make_unique<std::function<void()>>(std::move(fn)).release();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace glimra
