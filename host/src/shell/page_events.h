// The host → page event channel: events the host sends unasked reach the
// page's listeners (`__HOST__.events`), and only while the view shows the
// app's own page.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "events/page_event.h"

namespace glimra {

class PageEvents {
 public:
  // The view receives events from now on; it must outlive this object's use.
  void attach(WebKitWebView* view) { view_ = view; }

  // On the UI thread. Dropped when no view is attached or the view shows
  // anything but the app's page.
  void post(std::string_view type, const JsonText& payload) const;

  // A sink usable from any thread: it hands the event to the UI thread.
  EventSink sink() const;

 private:
  WebKitWebView* view_ = nullptr;
};

}  // namespace glimra
