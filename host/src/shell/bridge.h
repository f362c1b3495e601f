// The page bridge: `__HOST__.core.invoke(command, args)` in the page, and
// the message handler that hands each request to the dispatcher.
#pragma once

#include <webkit2/webkit2.h>

#include "dispatcher.h"

namespace glimra {

// Adds the document-start script defining `__HOST__` (top frame, app origin
// only) and the reply-capable message handler. The dispatcher must outlive
// the view.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const Dispatcher& dispatcher);

}  // namespace glimra
