/*
 * Builds the app's window around a WebKit view that is kept on the app's own origin. The web
 * context gets its scheme handler first, then the view gets its bridge and signal handlers, and
 * only then is the start page loaded, so that the first request finds them all in place. The GTK
 * window is built around the view while it loads, and saved geometry is applied before anything is
 * shown.
 */
#include "shell/window.h"

#include <webkit2/webkit2.h>

#include <string>

#include "origin.h"
#include "shell/bridge.h"
#include "shell/close_guard.h"
#include "shell/gobject_ptr.h"
#include "shell/scheme.h"
#include "shell/window_state.h"

namespace glimra {
namespace {

// Under automation a refused navigation is announced to the page, so a test
// can wait for the refusal itself instead of for a guessed while.
void announce_refusal(WebKitWebView* view) {
  // With no callback passed, nothing here waits for the script's result.
  webkit_web_view_evaluate_javascript(view, "dispatchEvent(new Event('glimra-navigation-refused'))", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The view stays on the app's origin: other navigations and new windows
// are refused, so the bridge is never exposed to foreign content.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer automation) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A navigation without a URI counts as foreign and is refused too.
      if (uri && is_app_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        if (automation) announce_refusal(view);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      if (automation) announce_refusal(view);
      return TRUE;
    // FALSE leaves the remaining kinds, such as responses, to WebKit's default handling; the cases
    // above return TRUE because they have already settled the decision.
    default:
      return FALSE;
  }
}

// Null makes WebKit create no new view, so a window request opens nothing even if it does not pass
// through the policy handler.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no menu, so no "Inspect Element" either
}

// Both pointers are borrowed. The struct itself belongs to the "automation-started" connection,
// whose destroy notify deletes it.
struct AutomationData {
  WebKitWebView* view;
  const AppContext* context;
};

// Hands the session the view already on screen instead of a new one. WebKit expects a view built
// with is-controlled-by-automation, which open_main_window sets from the same option that allows
// sessions.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* a = static_cast<AutomationData*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(a->context->metadata.package_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), a->view);
}

// WebKit only reports that the page asked to close, as with window.close(); the window goes
// because it is destroyed here. Destroying it sends no delete-event, so handlers of that signal
// are not asked.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

WebKitWebView* open_main_window(GtkApplication* app, const AppContext& context, const Dispatcher& dispatcher,
                                const ShellOptions& options) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", context.window.dark, nullptr);

  // Nothing is kept between runs: no cookies, caches or storage on disk.
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  GObjectPtr<WebKitWebContext> web_context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  // Must come before the first web process is launched, since the sandbox cannot be switched on
  // afterwards.
  webkit_web_context_set_sandbox_enabled(web_context.get(), TRUE);
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(web_context.get(), context);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // These three properties can be set only at construction, which is why the context and the
  // content manager are made first. The new view has a floating reference that the window takes
  // when the view is added to it, so no GObjectPtr holds it here.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager",
                   content.get(), "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);

  // GdkRGBA channels run from 0 to 1, so each byte is divided by 255: 0x0f is 15, which gives
  // about 0.059. This dark colour fills the view until the page paints, in place of a white flash.
  const GdkRGBA background{0x0f / 255.0, 0x11 / 255.0, 0x15 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  install_bridge(content.get(), view, dispatcher);

  // The flag travels in the pointer itself: 0 arrives as null, so the handler can test it as a
  // boolean.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   GINT_TO_POINTER(options.automation ? 1 : 0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    auto* a = std::make_unique<AutomationData>(AutomationData{view, &context}).release();
    g_signal_connect_data(
        web_context.get(), "automation-started", G_CALLBACK(on_automation_started), a,
        [](gpointer d, GClosure*) { delete static_cast<AutomationData*>(d); }, GConnectFlags(0));
  }

  // The web process starts with the load: begun before the window is built
  // and shown, its launch overlaps theirs.
  webkit_web_view_load_uri(view, std::string(kAppStartUri).c_str());

  GtkWidget* window = gtk_application_window_new(app);
  const std::string title(context.window.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
  gtk_window_set_resizable(GTK_WINDOW(window), context.window.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), context.window.decorated);
  // The minimum on the view becomes the window's X11 minimum-size hint.
  gtk_widget_set_size_request(GTK_WIDGET(view), context.window.min_width, context.window.min_height);
  // Comes after the default size above, so that a saved size replaces it, and before the window is
  // shown.
  if (!options.data_dir.empty())
    keep_window_state(GTK_WINDOW(window), options.data_dir, context.window.min_width, context.window.min_height);

  const Icon& icon = context.icon;
  // The pixbuf borrows the icon's pixels without copying them, so the context's icon must outlive
  // it. Rows are packed at four bytes a pixel: an icon 32 pixels wide has a row stride of 128
  // bytes.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        icon.width, icon.height, icon.width * 4, nullptr,
                                                        nullptr));
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());

  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  guard_close(window, view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));

  // The web context and content manager serve this one view for the rest of
  // the process; they are never released.
  (void)web_context.release();
  (void)content.release();
  // The caller gets no reference of its own; the window keeps the view alive.
  return view;
}

}  // namespace glimra
