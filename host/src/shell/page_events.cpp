#include "shell/page_events.h"

#include <string>

#include "origin.h"
#include "shell/ui_thread.h"

namespace glimra {
namespace {

// The event goes as a string argument, never spliced into the script's
// text; the receiving function exists only where the bridge script was
// injected, which is the app's origin alone.
constexpr const char* kDeliver =
    "const deliver = window.__glimraHostEvent;\n"
    "if (typeof deliver === 'function') deliver(event);";

}  // namespace

void PageEvents::post(std::string_view type, const JsonText& payload) const {
  if (view_ == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_app_origin(uri)) return;
  const std::string text = page_event_text(type, payload);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliver, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

EventSink PageEvents::sink() const {
  return [this](std::string_view type, const JsonText& payload) {
    run_on_ui_thread([this, type = std::string(type), payload] { post(type, payload); });
  };
}

}  // namespace glimra
