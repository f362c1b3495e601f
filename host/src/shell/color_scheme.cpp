#include "shell/color_scheme.h"

#include <gtk/gtk.h>

#include <filesystem>

namespace glimra {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The portal's Read wraps the value in one variant more than ReadOne does:
// take off every layer.
int scheme_of(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  const int scheme = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? static_cast<int>(g_variant_get_uint32(v)) : 0;
  g_variant_unref(v);
  return scheme == 1 || scheme == 2 ? scheme : 0;
}

void on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    g_error_free(error);  // no portal, or no such setting: nothing is preferred
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  static_cast<DesktopColorScheme*>(self)->portal_value(scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                gpointer self) {
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0)
    static_cast<DesktopColorScheme*>(self)->portal_value(scheme_of(value));
  g_variant_unref(value);
}

// Only a bus that is there: with none, GLib would try to launch one for the
// X display, which a desktop always has and a test display need not.
bool session_bus_present() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && std::filesystem::exists(std::string(runtime) + "/bus", ec);
}

}  // namespace

void DesktopColorScheme::start() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  gtk_dark_ = dark != FALSE;
  if (!session_bus_present()) return;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    g_error_free(error);
    return;
  }
  // Subscribed before the read, so a change in between is not missed.
  g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
  g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kAppearance, kColorScheme),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, on_read, this);
}

std::string DesktopColorScheme::current() const {
  switch (portal_.load()) {
    case 1:
      return "dark";
    case 2:
      return "light";
    default:
      return gtk_dark_.load() ? "dark" : "none";
  }
}

void DesktopColorScheme::portal_value(int value) {
  if (portal_.exchange(value) == value) return;
  events_.post("color-scheme", JsonText{"{\"scheme\":\"" + current() + "\"}"});
}

}  // namespace glimra
