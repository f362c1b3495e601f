/*
 * Loads a folder's review, joins it with the replies on file and either answers threads or appends
 * a reply. Listing and single lookup go through threads_of, which builds on review_of; posting
 * needs only review_of, since it checks ids and not threads. Errors are returned as messages
 * naming the folder as the caller typed it, and the command line reads their first words to choose
 * its exit status.
 */
#include "agent/folder_review.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "command_line.h"
#include "commands/beneath_root.h"
#include "commands/drafts.h"
#include "commands/utf8_text.h"

namespace glimra {
namespace {

// Two layers are unwrapped: the outer result fails when loading fails, the inner optional is empty
// when there is no review at all. Callers get a plain review or a message.
Result<AgentReview> review_of(const AgentFolder& folder) {
  auto review = load_agent_review(folder.root, folder.drafts_dir);
  if (!review) return fail("cannot read the review of " + folder.shown + ": " + review.error());
  if (!*review) return fail("no review in " + folder.shown + " (no draft and no .glimra/review/review.json)");
  return std::move(**review);
}

// Replies are selected by review id, so the review must be loaded first. It is moved away only
// after the id has been used.
Result<std::vector<OJson>> threads_of(const AgentFolder& folder) {
  auto review = review_of(folder);
  if (!review) return fail(review.error());
  auto replies = read_review_replies(folder.root, review->review_id);
  if (!replies) return fail("cannot read the replies of " + folder.shown + ": " + replies.error());
  return comments_with_threads(std::move(*review), *replies);
}

Error no_comment(const AgentFolder& folder, const std::string& id) {
  return fail("no comment " + id + " in the review of " + folder.shown);
}

}  // namespace

Result<AgentFolder> agent_folder(const std::string& folder, const std::string& cwd, const EnvLookup& env) {
  if (folder.empty()) return fail("no folder given");
  const std::string root = absolute_folder(folder, cwd);
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted. The message repeats the name
  // as given, not the absolute path.
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("no folder " + folder);
  auto drafts = drafts_dir(env);
  return AgentFolder{root, folder, drafts ? *drafts : ""};
}

bool is_state_filter(const std::string& filter) {
  return std::any_of(std::begin(kStateFilters), std::end(kStateFilters),
                     [&](const char* f) { return filter == f; });
}

Result<std::vector<OJson>> list_threads(const AgentFolder& folder, const std::string& filter) {
  if (!is_state_filter(filter))
    return fail("unknown state " + filter +
                ": use unresolved, open, fixed, wontfix, question, resolved or all");
  auto threads = threads_of(folder);
  if (!threads) return fail(threads.error());
  std::vector<OJson> out;
  for (OJson& c : *threads) {
    // This refers to the string inside c, so it must not be read once c has been moved into the
    // result.
    const std::string& state = c["state"].get_ref<const std::string&>();
    // "unresolved" is a group, not a state: a comment in state fixed passes "unresolved", "fixed"
    // and "all", but not "open".
    if (filter == "all" || (filter == "unresolved" ? state != "resolved" : state == filter))
      out.push_back(std::move(c));
  }
  return out;
}

Result<OJson> get_thread(const AgentFolder& folder, const std::string& id) {
  auto threads = threads_of(folder);
  if (!threads) return fail(threads.error());
  for (OJson& c : *threads) {
    if (c["id"] == id) return std::move(c);
  }
  return no_comment(folder, id);
}

// All checks come before the write, so a refused reply leaves the file untouched. The status is
// checked first, without reading the review.
Result<OJson> post_reply(const AgentFolder& folder, const std::string& id, const std::string& status,
                         const std::string& body, const std::string& author) {
  if (!is_reply_status(status))
    return fail("unknown status " + status + ": use fixed, wontfix, question or note");
  auto review = review_of(folder);
  if (!review) return fail(review.error());
  // Replies are looked up by review id, so one stored without an id could not be tied to its
  // review.
  if (review->review_id.empty())
    return fail("the review of " + folder.shown +
                " has no review id yet: open it in Glimra Code Viewer once");
  const bool known = std::any_of(review->comments.begin(), review->comments.end(),
                                 [&](const OJson& c) { return c["id"] == id; });
  if (!known) return no_comment(folder, id);
  // Text from the agent's terminal may be in any encoding; the file holds UTF-8.
  Reply reply{utc_now_iso(), review->review_id,        id,
              status,        fsutil::utf8_lossy(body), author.empty() ? "agent" : fsutil::utf8_lossy(author)};
  std::string line = reply_line(reply);
  line += '\n';
  // One write in append mode: lines from several agents never mix.
  auto appended = append_beneath(folder.root, kRepliesPath, line);
  if (!appended) return fail("cannot write the reply: " + appended.error());
  // Built from the converted reply, so the caller sees the text as it was stored, including any
  // replaced bytes.
  return reply_json(reply);
}

}  // namespace glimra
