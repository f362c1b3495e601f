// One line of `.glimra/review/replies.jsonl`: an agent's reply to a comment.
// Keys in this order: type ("reply"), at, review, comment, status, body,
// author ("agent" when left out).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

inline constexpr std::string_view kRepliesPath = ".glimra/review/replies.jsonl";
inline constexpr std::array<std::string_view, 4> kReplyStatuses = {"fixed", "wontfix", "question", "note"};
inline constexpr std::size_t kMaxReplyLine = 1u << 20;  // longer lines are skipped

bool is_reply_status(std::string_view status);

struct Reply {
  std::string at;
  std::string review;
  std::string comment;
  std::string status;
  std::string body;
  std::string author = "agent";
};

// The reply a line holds, or nothing when it is not valid JSON, not a reply
// object or lacks one of its fields (other keys are ignored). The line has
// no line feed; a carriage return before it is allowed.
std::optional<Reply> parse_reply_line(std::string_view line);

// The reply in its line's key order, as an object.
nlohmann::ordered_json reply_json(const Reply& reply);

// The compact line, without the line feed.
std::string reply_line(const Reply& reply);

// "2026-12-17T13:40:02.517Z": now, UTC, milliseconds.
std::string utc_now_iso();

}  // namespace glimra
