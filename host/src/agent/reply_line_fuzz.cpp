// The reply-line reader on any bytes: it never fails, and a line it accepts
// reads back as the same reply once written in its own form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/reply_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto reply = glimra::parse_reply_line(line);
  if (!reply) return 0;
  if (!glimra::is_reply_status(reply->status) || reply->author.empty()) std::abort();
  const auto again = glimra::parse_reply_line(glimra::reply_line(*reply));
  if (!again || again->at != reply->at || again->review != reply->review || again->comment != reply->comment ||
      again->status != reply->status || again->body != reply->body || again->author != reply->author)
    std::abort();
  return 0;
}
