/*
 * Turns one line of JSON into a reply and back, and supplies the timestamp text. Parsing is strict
 * about the fields a reply needs and lenient about the rest, and reports failure through an empty
 * optional. Writing goes through an ordered object, so the order of the assignments there is the
 * order of the keys in the file.
 */
#include "agent/reply_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "json_text.h"

namespace glimra {

bool is_reply_status(std::string_view status) {
  return std::find(kReplyStatuses.begin(), kReplyStatuses.end(), status) != kReplyStatuses.end();
}

std::optional<Reply> parse_reply_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The false turns exceptions off: bad input, invalid UTF-8 included, comes back as a discarded
  // value.
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  // Gives null for a missing key and for a value that is not a string, so one check below covers
  // both. The pointers lead into value and are valid as long as it is.
  const auto text = [&value](const char* key) -> const std::string* {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* type = text("type");
  const std::string* at = text("at");
  const std::string* review = text("review");
  const std::string* comment = text("comment");
  const std::string* status = text("status");
  const std::string* body = text("body");
  if (!type || *type != "reply" || !at || !review || !comment || !status || !body) return std::nullopt;
  if (!is_reply_status(*status)) return std::nullopt;
  // author is left out, so it starts as its default, "agent".
  Reply reply{*at, *review, *comment, *status, *body};
  // A null or empty author keeps that default; a value of another type refuses the whole line.
  if (auto it = value.find("author"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    if (!it->get_ref<const std::string&>().empty()) reply.author = it->get<std::string>();
  }
  return reply;
}

nlohmann::ordered_json reply_json(const Reply& reply) {
  nlohmann::ordered_json out;
  out["type"] = "reply";
  out["at"] = reply.at;
  out["review"] = reply.review;
  out["comment"] = reply.comment;
  out["status"] = reply.status;
  out["body"] = reply.body;
  out["author"] = reply.author;
  return out;
}

std::string reply_line(const Reply& reply) { return to_json_text(reply_json(reply)).text; }

std::string utc_now_iso() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char out[96];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 print as 2026-01.
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return out;
}

}  // namespace glimra
