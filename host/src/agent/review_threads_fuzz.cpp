// A review draft or review.json on any bytes, read as the agent's verbs read
// them and joined with a reply for each comment and one repeating a thread
// entry: a mistake is an error value, never a throw, and the comments come
// out as objects with an id, in the order they came in.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/review_threads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (auto read : {glimra::review_from_draft, glimra::review_from_export}) {
    auto review = read(text);
    if (!review) continue;
    std::vector<std::string> ids;
    std::vector<glimra::Reply> replies;
    for (const auto& c : review->comments) {
      ids.push_back(c["id"].get<std::string>());
      replies.push_back({"2026-01-01T00:00:00Z", review->review_id, ids.back(), "fixed", "Done.", "agent"});
    }
    for (const auto& e : review->entries) {
      replies.push_back({e["at"].get<std::string>(), e["review"].get<std::string>(),
                         e["comment"].get<std::string>(), e["status"].get<std::string>(),
                         e["body"].get<std::string>(), e["author"].get<std::string>()});
    }
    const auto out = glimra::comments_with_threads(std::move(*review), replies);
    if (out.size() != ids.size()) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!out[i].is_object() || out[i]["id"] != ids[i]) std::abort();
    }
  }
  return 0;
}
