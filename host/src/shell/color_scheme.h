// Follows the desktop's colour preference: the settings portal's
// "color-scheme" (org.freedesktop.appearance), else GTK's dark-theme
// preference as the user set it. Changes reach the page as "color-scheme"
// events; the page asks for the value it starts with.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <string>

#include "shell/page_events.h"

namespace glimra {

class DesktopColorScheme {
 public:
  explicit DesktopColorScheme(const PageEvents& events) : events_(events) {}
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  // On the UI thread, after GTK is initialised and before the app sets GTK's
  // own dark preference. Asks the portal without waiting for it.
  void start();

  // "light", "dark" or "none"; from any thread.
  std::string current() const;

  // The portal's value changed (0 none, 1 dark, 2 light).
  void portal_value(int value);

 private:
  const PageEvents& events_;
  std::atomic<int> portal_{0};
  std::atomic<bool> gtk_dark_{false};
  GDBusConnection* bus_ = nullptr;
};

}  // namespace glimra
