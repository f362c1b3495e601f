// The review as an agent sees it: the comments of a folder's review (from
// the window's draft or, without one, the exported review.json), each with
// its state and its thread, the reviewer's entries and the agent's replies
// merged in time order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/reply_line.h"
#include "result.h"

namespace glimra {

using OJson = nlohmann::ordered_json;

struct AgentReview {
  std::string review_id;        // "" for a review from before reviews had ids
  std::vector<OJson> comments;  // each comment's own fields, in their order
  std::vector<OJson> entries;   // thread entries the review holds, in its order
};

// A thread entry in its key order, or nothing when it lacks a field:
// type ("reply", "resolve" or "reopen"), at, review, comment, status, body,
// author.
std::optional<OJson> thread_entry(const OJson& value);

// The review in a draft's text or a review.json text; an error names what
// is wrong with it.
Result<AgentReview> review_from_draft(const std::string& text);
Result<AgentReview> review_from_export(const std::string& text);

// The folder's review: its draft in `drafts_dir` when there is one, else
// .glimra/review/review.json; nothing when it has neither.
Result<std::optional<AgentReview>> load_agent_review(const std::string& root, const std::string& drafts_dir);

// Every reply of this review in replies.jsonl, in file order.
Result<std::vector<Reply>> read_review_replies(const std::string& root, const std::string& review_id);

// "open", "fixed", "wontfix", "question" or "resolved": what the latest
// entry says ("note" and the reviewer's reply leave a comment open).
std::string thread_state(const std::vector<OJson>& thread);

// The comments, each followed by `state` and `thread`. A reply the review
// already holds (an export carries the agent's replies too) counts once.
std::vector<OJson> comments_with_threads(AgentReview review, const std::vector<Reply>& replies);

}  // namespace glimra
