/*
 * Turns the text of a review, from a draft or an exported review.json, into one AgentReview and
 * later joins it with the agent's replies. Each reader parses without throwing, checks that every
 * comment has a text id, and gathers the thread entries into one flat list. These checks come
 * first because comments_with_threads then reads ids and entry fields with accessors that throw on
 * a wrong type. That last step groups entries by comment id, skips replies the review already
 * holds, sorts each thread by time and derives the state from its end.
 */
#include "agent/review_threads.h"

#include <algorithm>
#include <unordered_map>

#include "agent/read_beneath.h"
#include "agent/replies_reader.h"
#include "commands/drafts.h"

namespace glimra {
namespace {

// Limits only the exported review.json: 256 shifted left by 20 is 268435456 bytes, or 256 MiB.
constexpr std::size_t kMaxReviewBytes = 256u << 20;

// The pointer refers into `object` itself, so it is valid only while that member stays in place. A
// missing key and a value that is not text both give null.
const std::string* text_at(const OJson& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The order matters: is_entry_as_is compares keys by position. Keep it equal to the key list in
// thread_entry and to the field order in entry_key(const Reply&).
constexpr const char* kEntryKeys[] = {"type", "at", "review", "comment", "status", "body", "author"};

// Whether the value is an entry already as thread_entry builds it.
bool is_entry_as_is(const OJson& value) {
  // Checking the count first also keeps kEntryKeys[i++] in bounds in the loop below.
  if (!value.is_object() || value.size() != std::size(kEntryKeys)) return false;
  std::size_t i = 0;
  for (const auto& [key, member] : value.items()) {
    if (key != kEntryKeys[i++] || !member.is_string()) return false;
  }
  // The loop has shown that the first key is "type" and that its value is text, so front() is the
  // type and get_ref cannot throw.
  const std::string& type = value.front().get_ref<const std::string&>();
  return type == "reply" || type == "resolve" || type == "reopen";
}

// An entry's fields, each after its length: two entries have the same key
// exactly when they are the same.
void add_to_key(std::string& key, const std::string& field) {
  // The length keeps field borders apart: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
  // "1:a2:bc". Plain joining would give "abc" for both.
  key += std::to_string(field.size());
  key += ':';
  key += field;
}

// Walks the fields in insertion order, so the entry must have come through take_entries; a field
// that is not text would make get_ref throw.
std::string entry_key(const OJson& entry) {
  std::string key;
  for (const auto& [name, field] : entry.items()) add_to_key(key, field.get_ref<const std::string&>());
  return key;
}

std::string entry_key(const Reply& r) {
  std::string key;
  // The fixed "reply" stands in the place of the entry's type, so a reply can match a "reply"
  // entry but not a "resolve" or "reopen" one.
  for (const std::string& field :
       {std::string("reply"), r.at, r.review, r.comment, r.status, r.body, r.author})
    add_to_key(key, field);
  return key;
}

// Moves entries out of `thread`, so its elements must not be read afterwards. Entries already in
// shape are moved whole; others, such as those with extra keys or another order, are rebuilt by
// thread_entry, and those it refuses are dropped without an error.
void take_entries(OJson& thread, std::vector<OJson>& entries) {
  for (OJson& e : thread) {
    if (is_entry_as_is(e)) {
      entries.push_back(std::move(e));
    } else if (auto entry = thread_entry(e)) {
      entries.push_back(std::move(*entry));
    }
  }
}

Result<OJson> parse_object(const std::string& text, const char* what) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // becomes an error result here.
  OJson value = OJson::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail(std::string(what) + " is not a JSON object");
  return value;
}

Result<std::vector<OJson>> comment_list(OJson& review, const char* what) {
  auto it = review.find("comments");
  if (it == review.end() || !it->is_array()) return fail(std::string(what) + " has no comment list");
  // Every comment is checked before the list is moved out, so comments_with_threads can read
  // c["id"] as text without a throw.
  for (const OJson& c : *it) {
    if (!c.is_object() || !text_at(c, "id")) return fail(std::string(what) + " has a comment without an id");
  }
  // Takes only the array's contents; the review's other members, such as reviewId and thread, can
  // still be read by the caller.
  return std::move(it->get_ref<OJson::array_t&>());
}

std::string review_id_of(const OJson& review) {
  const std::string* id = text_at(review, "reviewId");
  return id ? *id : "";
}

}  // namespace

std::optional<OJson> thread_entry(const OJson& value) {
  if (!value.is_object()) return std::nullopt;
  OJson out;
  for (const char* key : {"type", "at", "review", "comment", "status", "body", "author"}) {
    const std::string* v = text_at(value, key);
    if (!v) return std::nullopt;
    // The first assignment turns the null `out` into an object, and the ordered type keeps keys as
    // inserted, which gives the fixed key order.
    out[key] = *v;
  }
  const std::string& type = out["type"].get_ref<const std::string&>();
  if (type != "reply" && type != "resolve" && type != "reopen") return std::nullopt;
  return out;
}

Result<AgentReview> review_from_draft(const std::string& text) {
  auto draft = parse_object(text, "the review draft");
  if (!draft) return fail(draft.error());
  auto comments = comment_list(*draft, "the review draft");
  if (!comments) return fail(comments.error());
  AgentReview review{review_id_of(*draft), std::move(*comments), {}};
  // A draft has one thread list for the whole review. When it is missing or not an array, the
  // review just has no entries.
  if (auto it = draft->find("thread"); it != draft->end() && it->is_array())
    take_entries(*it, review.entries);
  return review;
}

Result<AgentReview> review_from_export(const std::string& text) {
  auto exported = parse_object(text, "review.json");
  if (!exported) return fail(exported.error());
  auto comments = comment_list(*exported, "review.json");
  if (!comments) return fail(comments.error());
  AgentReview review{review_id_of(*exported), std::move(*comments), {}};
  // An export nests a thread in each comment. The entries go into one list and are grouped later
  // by their own `comment` field, not by the comment they were found under.
  for (OJson& c : review.comments) {
    if (auto it = c.find("thread"); it != c.end() && it->is_array()) take_entries(*it, review.entries);
    // Both are worked out anew by comments_with_threads. Removing them lets it append them after
    // the other fields, as assigning to an existing key would keep the old position. The thread
    // must be taken before it is erased.
    c.erase("state");
    c.erase("thread");
  }
  return review;
}

Result<std::optional<AgentReview>> load_agent_review(const std::string& root, const std::string& drafts_dir) {
  auto draft = load_draft(drafts_dir, root);
  if (!draft) return fail(draft.error());
  // The outer test was for a failed load, this one is for whether a draft exists. A draft that
  // exists but cannot be read as a review is an error; it does not fall back to the export.
  if (*draft) {
    auto review = review_from_draft(**draft);
    if (!review) return fail(review.error());
    return std::optional<AgentReview>{std::move(*review)};
  }
  auto exported = read_beneath(root, ".glimra/review/review.json", kMaxReviewBytes);
  if (!exported) return fail(exported.error());
  if (!*exported) return std::optional<AgentReview>{};
  auto review = review_from_export(**exported);
  if (!review) return fail(review.error());
  return std::optional<AgentReview>{std::move(*review)};
}

Result<std::vector<Reply>> read_review_replies(const std::string& root, const std::string& review_id) {
  RepliesReader reader(root);
  std::vector<Reply> out;
  while (true) {
    auto batch = reader.read();
    if (!batch) return fail(batch.error());
    for (Reply& r : batch->replies) {
      if (r.review == review_id) out.push_back(std::move(r));
    }
    // Only `more` ends the loop, so a batch without any reply for this review does not cut the
    // reading short. An error in a later batch discards the replies gathered so far.
    if (!batch->more) return out;
  }
}

std::string thread_state(const std::vector<OJson>& thread) {
  if (thread.empty()) return "open";
  // Only the last entry counts, so the thread must already be in time order: "fixed" followed by
  // "note" is open again.
  const std::string* status = text_at(thread.back(), "status");
  if (!status) return "open";
  if (*status == "fixed" || *status == "wontfix" || *status == "question" || *status == "resolved")
    return *status;
  return "open";
}

std::vector<OJson> comments_with_threads(AgentReview review, const std::vector<Reply>& replies) {
  std::unordered_map<std::string, std::vector<OJson>> threads;
  // How many times the review already holds each entry.
  std::unordered_map<std::string, int> held;
  for (OJson& e : review.entries) {
    ++held[entry_key(e)];
    // Copied before the entry is moved, since the map key must not be read from a moved-from
    // entry.
    std::string comment = e["comment"].get<std::string>();
    threads[std::move(comment)].push_back(std::move(e));
  }
  for (const Reply& r : replies) {
    if (r.review != review.review_id) continue;
    // Each held copy cancels one equal reply. With one copy held and two equal replies in the
    // file, the first is skipped and the second is added.
    if (auto it = held.find(entry_key(r)); it != held.end() && it->second > 0) {
      --it->second;
      continue;
    }
    threads[r.comment].push_back(reply_json(r));
  }
  std::vector<OJson> out;
  out.reserve(review.comments.size());
  for (OJson& c : review.comments) {
    OJson thread(OJson::value_t::array);
    auto& entries = thread.get_ref<OJson::array_t&>();
    // A comment without entries gets an empty thread here. Entries whose comment id matches no
    // comment are never picked up and so do not appear in the result.
    entries = std::move(threads[c["id"].get<std::string>()]);
    // Times are compared as text, which follows time order for stamps of one format. The stable
    // sort keeps equal times as they were added: the review's own entries first, then replies in
    // their given order.
    std::stable_sort(entries.begin(), entries.end(), [](const OJson& a, const OJson& b) {
      return a["at"].get_ref<const std::string&>() < b["at"].get_ref<const std::string&>();
    });
    // Must run before the next line, because `entries` refers to the array inside `thread`, which
    // is moved away there.
    c["state"] = thread_state(entries);
    c["thread"] = std::move(thread);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace glimra
