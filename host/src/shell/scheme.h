// Serves the embedded page on the app's own scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "app_context.h"

namespace glimra {

// The context must outlive the web context.
void register_app_scheme(WebKitWebContext* web_context, const AppContext& app);

}  // namespace glimra
