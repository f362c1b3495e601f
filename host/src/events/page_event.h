// Events the host sends to the page, unasked: a type ("files-changed",
// "replies", ...) and a JSON payload. Whoever produces one holds an
// EventSink; the shell's sink delivers to the page (shell/page_events), and
// tests hold their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json_text.h"

namespace glimra {

using EventSink = std::function<void(std::string_view type, const JsonText& payload)>;

// The compact text {"type": type, "payload": payload} the page receives.
std::string page_event_text(std::string_view type, const JsonText& payload);

}  // namespace glimra
