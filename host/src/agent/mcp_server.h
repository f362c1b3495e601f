// The agent's MCP server over standard input and output: JSON-RPC 2.0, one
// message per line. Tools: list_comments, get_comment and reply, over the
// folder's review. Malformed messages, unknown methods and tools and bad
// arguments are answered with JSON-RPC errors; nothing a client sends ends
// the server but the end of its input.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "agent/folder_review.h"

namespace glimra {

inline constexpr std::string_view kMcpLatestProtocol = "2025-11-25";

class McpServer {
 public:
  explicit McpServer(AgentFolder folder) : folder_(std::move(folder)) {}

  // The answer to one line, or nothing for a notification (or a line with
  // nothing in it).
  std::optional<std::string> handle(std::string_view line);

 private:
  OJson call_tool(const OJson& params);

  AgentFolder folder_;
};

// Serves until the input ends; 0, or 1 when the output fails.
int serve_mcp(const AgentFolder& folder, std::istream& in, std::ostream& out);

}  // namespace glimra
