// The agent's side of the command line, run without a display:
//   glimra-code-viewer comments FOLDER [--json] [--all]
//   glimra-code-viewer reply FOLDER COMMENT-ID --status STATUS
//                      [--body TEXT | --body-file PATH] [--author NAME]
//   glimra-code-viewer mcp FOLDER
// Exit status 0 on success, 2 for a wrong command line, an unknown folder,
// comment or status (with a one-line reason), 1 when a file cannot be read
// or written.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "env_lookup.h"

namespace glimra {

bool is_agent_verb(std::string_view arg);

struct AgentStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// `args` starts with the verb.
int run_agent_command(const std::vector<std::string>& args, const std::string& cwd, const EnvLookup& env,
                      AgentStreams io);

}  // namespace glimra
