// The MCP server's message handling on any bytes, each input split into
// lines as they would arrive on standard input: every request gets exactly
// one JSON-RPC answer carrying its id, and nothing throws. The folder holds
// no review, so the tools answer their errors without writing anything.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "agent/mcp_server.h"

namespace {

const std::string& empty_folder() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "glimra-mcp-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  glimra::McpServer server(glimra::AgentFolder{empty_folder(), "fuzz", ""});
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    const auto answer = server.handle(line);
    if (!answer) continue;
    const auto json = nlohmann::json::parse(*answer, nullptr, false);
    if (json.is_discarded() || json.value("jsonrpc", "") != "2.0" || !json.contains("id")) std::abort();
    if (json.contains("result") == json.contains("error")) std::abort();
  }
  return 0;
}
