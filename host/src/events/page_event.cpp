/*
 * Writes an event as one JSON object, escaping the type but inserting the payload as the JSON text
 * it already is.
 */
#include "events/page_event.h"

namespace glimra {

std::string page_event_text(std::string_view type, const JsonText& payload) {
  std::string out;
  out.reserve(payload.text.size() + type.size() + 24);
  out += "{\"type\":";
  append_json_string(out, type);
  out += ",\"payload\":";
  out += payload.text;
  out += '}';
  return out;
}

}  // namespace glimra
