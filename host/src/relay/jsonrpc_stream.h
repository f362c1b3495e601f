// Watches an event stream (text/event-stream) as it arrives for the
// JSON-RPC response with a given id, so the relay can end a transfer that
// the server would keep open (with keep-alive comments) after answering.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace glimra::http {

class JsonRpcReplyWatch {
 public:
  explicit JsonRpcReplyWatch(nlohmann::ordered_json id) : id_(std::move(id)) {}

  // Takes the next bytes of the stream. When an event completed within them
  // whose data is a JSON-RPC response (a result or an error) with the id,
  // answers how many of these bytes reach the end of that event (with the
  // LF of a closing CRLF, which may only come with the next bytes: then the
  // answer is 1, or 0 for anything else); nothing otherwise. Bytes after a
  // match are not looked at.
  std::optional<std::size_t> feed(std::string_view bytes);

 private:
  void end_line();
  bool end_event();
  bool is_reply(const nlohmann::ordered_json& message) const;

  nlohmann::ordered_json id_;
  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;        // a CR ended the last line; a LF next belongs to it
  bool first_line_ = true;       // may start with a byte-order mark
  bool cr_ended_match_ = false;  // the awaited event ended on the last byte, a CR
  bool matched_ = false;
};

// Whether a Content-Type value names an event stream.
bool is_event_stream(std::string_view content_type);

}  // namespace glimra::http
