// What the agent's command line and MCP server do with a folder: find its
// review, list the threads, and add a reply. Each call reads the review and
// the replies afresh, so an agent sees the reviewer's latest draft.
#pragma once

#include <string>
#include <vector>

#include "agent/review_threads.h"
#include "env_lookup.h"
#include "result.h"

namespace glimra {

struct AgentFolder {
  std::string root;        // absolute, as the window names it (its draft's key)
  std::string shown;       // as the agent named it, for messages
  std::string drafts_dir;  // the window's drafts folder ("" when none is known)
};

// The folder named on the command line; "no folder FOLDER" when it is not one.
Result<AgentFolder> agent_folder(const std::string& folder, const std::string& cwd, const EnvLookup& env);

// Which threads a listing shows: every one, those not resolved, or those
// in one state.
inline constexpr const char* kStateFilters[] = {"unresolved", "open",     "fixed", "wontfix",
                                                "question",   "resolved", "all"};
bool is_state_filter(const std::string& filter);

// The comments with their state and thread that pass the filter.
Result<std::vector<OJson>> list_threads(const AgentFolder& folder, const std::string& filter);

// One comment with its state and thread.
Result<OJson> get_thread(const AgentFolder& folder, const std::string& id);

// Checks the comment and the status, appends the reply as one whole line to
// replies.jsonl and answers the line's object.
Result<OJson> post_reply(const AgentFolder& folder, const std::string& id, const std::string& status,
                         const std::string& body, const std::string& author);

}  // namespace glimra
