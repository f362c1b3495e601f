/*
 * Restores the window's saved geometry, then records changes to it. GTK's signals update one
 * heap-held State, and each noted change restarts a timer, so a drag that sends a stream of events
 * is written once it pauses. Destroying the window cancels a waiting timer and saves at once.
 */
#include "shell/window_state.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "desktop/settings.h"

namespace glimra {
namespace {

constexpr guint kSaveDelayMs = 800;

struct State {
  std::string dir;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool placed = false;
  bool maximized = false;
  guint timer = 0;
};

void save(State& s) {
  // The sizes stay zero until a configure event arrives while the window is not maximised; saving
  // before that would replace a good size with zeros.
  if (s.width <= 0 || s.height <= 0) return;
  nlohmann::ordered_json window{{"width", s.width}, {"height", s.height}, {"maximized", s.maximized}};
  if (s.placed) {
    window["x"] = s.x;
    window["y"] = s.y;
  }
  if (auto saved = merge_settings(s.dir, {{"window", window}}); !saved)
    g_warning("the window's size could not be saved: %s", saved.error().c_str());
}

gboolean on_timer(gpointer data) {
  auto* s = static_cast<State*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise later()
  // would try to remove a source that is gone.
  s->timer = 0;
  save(*s);
  return G_SOURCE_REMOVE;
}

void later(State& s) {
  // Restarting the delay merges bursts: changes at 0, 300 and 600 ms give one save, at 1400 ms.
  if (s.timer != 0) g_source_remove(s.timer);
  s.timer = g_timeout_add(kSaveDelayMs, on_timer, &s);
}

// The normal size and place are what a maximised window returns to: only
// they are noted while it is not maximised.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (!s->maximized) {
    gtk_window_get_size(GTK_WINDOW(widget), &s->width, &s->height);
    gtk_window_get_position(GTK_WINDOW(widget), &s->x, &s->y);
    s->placed = true;
    later(*s);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* s = static_cast<State*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // Focus and other state changes arrive here too; only a flip of the maximised bit needs a save.
  if (maximized != s->maximized) {
    s->maximized = maximized;
    later(*s);
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<State*>(data);
  // A timer left running would call on_timer with a State that has been deleted.
  if (s->timer != 0) {
    g_source_remove(s->timer);
    s->timer = 0;
  }
  save(*s);
}

// A missing key or another type, such as 800.5 or a string, gives the fallback.
int number(const nlohmann::ordered_json& o, const char* key, int fallback) {
  return o.contains(key) && o[key].is_number_integer() ? o[key].get<int>() : fallback;
}

bool on_a_monitor(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    // The far edges are exclusive: an area from 0 with width 1920 holds x 1919 but not 1920.
    if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) return true;
  }
  return false;
}

}  // namespace

void keep_window_state(GtkWindow* window, const std::string& data_dir, int min_width, int min_height) {
  auto state = std::make_unique<State>();
  state->dir = data_dir;
  const auto all = load_settings(data_dir);
  if (all.contains("window") && all["window"].is_object()) {
    const auto& saved = all["window"];
    const int width = number(saved, "width", 0);
    const int height = number(saved, "height", 0);
    if (width >= min_width && height >= min_height) gtk_window_set_default_size(window, width, height);
    // The title bar's corner must land on a monitor, or the window could not be reached.
    if (saved.contains("x") && saved.contains("y")) {
      const int x = number(saved, "x", 0);
      const int y = number(saved, "y", 0);
      // With one work area starting at 0,0, a saved place of -30,0 tests the point 10,10 and is
      // used; -50,0 tests -10,10 and is left out.
      if (on_a_monitor(x + 40, y + 10)) gtk_window_move(window, x, y);
    }
    // Comes last, so the size and place set above remain what the window returns to.
    if (saved.contains("maximized") && saved["maximized"] == true) gtk_window_maximize(window);
  }
  State* s = state.release();  // lives as long as the window
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), s);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), s);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_destroy), s, [](gpointer d, GClosure*) { delete static_cast<State*>(d); },
      GConnectFlags(0));
}

}  // namespace glimra
