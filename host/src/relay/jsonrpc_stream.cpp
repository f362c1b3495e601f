/*
 * Splits an event stream into lines and events, byte by byte, until an event holds the awaited
 * reply. feed gathers a line, end_line adds its data to the event, and a blank line has end_event
 * parse that data and test it with is_reply. Unfinished lines, data and CR state stay in members
 * between calls, so the stream may be cut anywhere but must be fed in order.
 */
#include "relay/jsonrpc_stream.h"

#include "json_parse.h"
#include "relay/http_syntax.h"

namespace glimra::http {

std::optional<std::size_t> JsonRpcReplyWatch::feed(std::string_view bytes) {
  if (matched_) return std::nullopt;
  if (cr_ended_match_) {
    // The event ended with a CR at the end of the last bytes: a LF that
    // follows belongs to it.
    if (bytes.empty()) return std::nullopt;
    matched_ = true;
    return bytes[0] == '\n' ? 1 : 0;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Without this skip, the LF of a CRLF would count as a blank line and end the event early.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      const bool blank = line_.empty();
      end_line();
      if (blank && end_event()) {
        // The LF may still come with the next bytes, so the answer waits. Returning here also
        // keeps the look at bytes[i + 1] below in range.
        if (c == '\r' && i + 1 == bytes.size()) {
          cr_ended_match_ = true;
          return std::nullopt;
        }
        matched_ = true;
        // The LF of a CRLF that ended the event goes with it.
        return i + 1 + (c == '\r' && bytes[i + 1] == '\n' ? 1 : 0);
      }
      continue;
    }
    line_ += c;
  }
  return std::nullopt;
}

void JsonRpcReplyWatch::end_line() {
  std::string_view line(line_);
  if (first_line_ && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  first_line_ = false;
  if (line.empty() || line[0] == ':') {
    line_.clear();
    return;
  }
  const std::size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  if (name == "data") {
    // Tested by flag, not by data_ being empty, because an empty first data line still needs its
    // line break.
    if (has_data_) data_ += '\n';
    data_.append(value);
    has_data_ = true;
  }
  line_.clear();
}

bool JsonRpcReplyWatch::end_event() {
  if (!has_data_) return false;
  auto message = parse_json(data_);
  data_.clear();
  has_data_ = false;
  if (!message) return false;
  if (message->is_array()) {
    for (const auto& m : *message) {
      if (is_reply(m)) return true;
    }
    return false;
  }
  return is_reply(*message);
}

bool JsonRpcReplyWatch::is_reply(const nlohmann::ordered_json& message) const {
  if (!message.is_object()) return false;
  const auto id = message.find("id");
  // A request can carry the same id, so a result or an error is required too. Ids compare as JSON
  // values: 3 does not match "3".
  return id != message.end() && *id == id_ && (message.contains("result") || message.contains("error"));
}

bool is_event_stream(std::string_view content_type) {
  const std::size_t semi = content_type.find(';');
  std::string_view media = content_type.substr(0, semi);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  return iequals(media, "text/event-stream");
}

}  // namespace glimra::http
