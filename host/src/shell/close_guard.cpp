#include "shell/close_guard.h"

#include <memory>
#include <string>

namespace glimra {
namespace {

struct CloseState {
  GtkWidget* window;
  WebKitWebView* view;
  bool flushing = false;  // the page was asked and has not answered yet
  bool done = false;      // the page answered or the wait ran out: close for real
  guint timeout = 0;
};

void finish(CloseState* state) {
  if (state->done) return;
  state->done = true;
  if (state->timeout != 0) {
    g_source_remove(state->timeout);
    state->timeout = 0;
  }
  gtk_window_close(GTK_WINDOW(state->window));
}

void on_flushed(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    g_warning("the page could not finish saving before closing: %s", error->message);
    g_error_free(error);
  }
  if (value != nullptr) g_object_unref(value);
  finish(static_cast<CloseState*>(data));
}

gboolean on_timeout(gpointer data) {
  auto* state = static_cast<CloseState*>(data);
  state->timeout = 0;
  g_warning("the page did not finish saving within %u ms; closing anyway", kBeforeCloseWaitMs);
  finish(state);
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<CloseState*>(data);
  if (state->done) return FALSE;
  if (state->flushing) return TRUE;  // a second click while waiting changes nothing
  state->flushing = true;
  const std::string body = std::string("const hook = window.") + kBeforeCloseHook +
                           ";\nif (typeof hook === 'function') await hook();\nreturn true;";
  state->timeout = g_timeout_add(kBeforeCloseWaitMs, on_timeout, state);
  webkit_web_view_call_async_javascript_function(state->view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_flushed, state);
  return TRUE;
}

}  // namespace

void guard_close(GtkWidget* window, WebKitWebView* view) {
  // Kept for the process's life: the page's answer may come after the wait
  // ran out and the window is gone.
  auto* state = std::make_unique<CloseState>(CloseState{window, view}).release();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state);
}

}  // namespace glimra
