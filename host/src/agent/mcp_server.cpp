/*
 * Answers JSON-RPC messages, one per line, with the review tools behind them. serve_mcp reads a
 * line and passes it to McpServer::handle, which checks the envelope, dispatches on the method and
 * returns at most one answer line. tools/call goes on to call_tool, which reports trouble by
 * throwing ToolError; handle catches it and turns it into an error answer. The server keeps
 * nothing between messages but the folder, so a request is answered the same whether or not
 * initialize came before.
 */
#include "agent/mcp_server.h"

#include <array>
#include <istream>
#include <ostream>

#include "json_text.h"

namespace glimra {
namespace {

// Protocol versions this server speaks; a client asking for another gets
// the latest and decides whether to go on.
constexpr std::array<std::string_view, 4> kProtocols = {kMcpLatestProtocol, "2025-06-18", "2025-03-26",
                                                        "2024-11-05"};

// These are the codes JSON-RPC 2.0 defines, so clients know them; do not renumber them.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Lines longer than this are answered with an error, not parsed.
constexpr std::size_t kMaxMessage = 16u << 20;

std::string text(const OJson& value) { return to_json_text(value).text; }

// Pass a null id when the message was too broken to yield a usable one; otherwise the request's
// own id, so the client can match the answer.
std::string error_line(const OJson& id, int code, const std::string& message) {
  OJson out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = {{"code", code}, {"message", message}};
  return text(out);
}

std::string result_line(const OJson& id, OJson result) {
  OJson out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return text(out);
}

// A tool error the client should see as an answer it can act on, not a
// protocol failure.
struct ToolError {
  // Becomes the code of the JSON-RPC error; every throw in call_tool uses kInvalidParams.
  int code;
  std::string message;
};

// The enums are filled from kStateFilters and kReplyStatuses, so the schema follows those lists.
// The descriptions name the values by hand and need changing along with them.
OJson tools_list() {
  OJson states = OJson::array();
  for (const char* s : kStateFilters) states.push_back(s);
  OJson statuses = OJson::array();
  for (std::string_view s : kReplyStatuses) statuses.push_back(s);
  const auto tool = [](const char* name, const char* title, const char* description, OJson properties,
                       OJson required) {
    OJson t;
    t["name"] = name;
    t["title"] = title;
    t["description"] = description;
    OJson schema;
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = std::move(required);
    schema["additionalProperties"] = false;
    t["inputSchema"] = std::move(schema);
    return t;
  };
  OJson list = OJson::array();
  list.push_back(
      tool("list_comments", "List review comments",
           "The review's comments with their state and thread. By default those not resolved; "
           "`state` picks one state, or all.",
           {{"state",
             {{"type", "string"},
              {"enum", states},
              {"description", "unresolved (default), open, fixed, wontfix, question, resolved or all"}}}},
           OJson::array()));
  // nlohmann turns a braced list into an object when each element is a pair starting with a
  // string, and into an array otherwise. So the properties become an object and {"id"} the array
  // ["id"]; an empty required list has to be spelled OJson::array(), since {} would be null.
  list.push_back(tool("get_comment", "Get one review comment", "One comment with its state and thread.",
                      {{"id", {{"type", "string"}, {"description", "the comment's id, such as c1-rld"}}}},
                      {"id"}));
  list.push_back(
      tool("reply", "Reply to a review comment",
           "Adds a reply to the comment's thread, which the reviewer sees in the window at once: "
           "fixed, wontfix (say why), question (ask it) or note.",
           {{"id", {{"type", "string"}, {"description", "the comment's id"}}},
            {"status", {{"type", "string"}, {"enum", statuses}}},
            {"body", {{"type", "string"}, {"description", "what was done, or why, or the question"}}}},
           {"id", "status", "body"}));
  OJson result;
  result["tools"] = std::move(list);
  return result;
}

// The value travels as JSON text inside a text item, so a client has to parse that string again to
// get at the fields.
OJson tool_result(const OJson& value) {
  OJson content = OJson::array();
  content.push_back({{"type", "text"}, {"text", text(value)}});
  OJson result;
  result["content"] = std::move(content);
  return result;
}

// Null covers both a missing key and a value of another type. The pointer leads into args, so it
// is valid only while that object lives unchanged.
const std::string* string_arg(const OJson& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

OJson McpServer::call_tool(const OJson& params) {
  const std::string* name = string_arg(params, "name");
  if (!name) throw ToolError{kInvalidParams, "tools/call needs the tool's name"};
  OJson args = OJson::object();
  // Absent and null arguments both count as an empty object, which lets list_comments be called
  // without any.
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object()) throw ToolError{kInvalidParams, "the arguments of " + *name + " must be an object"};
    args = *it;
  }
  // Throws rather than returning null, so the tools below can use the value directly. The
  // reference points into the local args and lasts for the whole call.
  const auto need = [&](const char* key) -> const std::string& {
    const std::string* v = string_arg(args, key);
    if (!v) throw ToolError{kInvalidParams, *name + " needs the argument " + key + " as a string"};
    return *v;
  };
  // Generic so that it takes both the list of comments and a single object. A failed result
  // becomes a ToolError with the message unchanged.
  const auto answer = [](auto result) {
    if (!result) throw ToolError{kInvalidParams, result.error()};
    return tool_result(OJson(std::move(*result)));
  };
  if (*name == "list_comments") {
    std::string state = "unresolved";
    // Null means the default, but a state of another type goes through need and is refused,
    // instead of silently listing the unresolved ones.
    if (auto it = args.find("state"); it != args.end() && !it->is_null()) state = need("state");
    return answer(list_threads(folder_, state));
  }
  if (*name == "get_comment") return answer(get_thread(folder_, need("id")));
  if (*name == "reply") {
    // All three are fetched before post_reply runs, so a missing argument leaves nothing written.
    // The body must be present here but may be an empty string.
    const std::string& comment = need("id");
    const std::string& status = need("status");
    const std::string& body = need("body");
    return answer(post_reply(folder_, comment, status, body, "agent"));
  }
  throw ToolError{kInvalidParams, "unknown tool " + *name};
}

std::optional<std::string> McpServer::handle(std::string_view line) {
  // getline removes only the line feed, so a client that ends lines with CRLF leaves this
  // character behind.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  if (line.size() > kMaxMessage) return error_line(nullptr, kInvalidRequest, "message too large");
  // The final false makes parse return a discarded value on bad input instead of throwing.
  const OJson message = OJson::parse(line, nullptr, false);
  if (message.is_discarded()) return error_line(nullptr, kParseError, "parse error");
  if (!message.is_object()) return error_line(nullptr, kInvalidRequest, "a message must be a JSON object");

  const auto id_it = message.find("id");
  // The presence of the key decides, not its value: "id": null counts as a request and is then
  // refused below, as is a fractional id such as 1.5.
  const bool is_request = id_it != message.end();
  const OJson id = is_request ? *id_it : OJson(nullptr);
  if (is_request && !id.is_string() && !id.is_number_integer())
    return error_line(nullptr, kInvalidRequest, "id must be a string or an integer");
  const std::string* method = string_arg(message, "method");
  // The default is null, so a missing version fails the comparison just as the number 2.0 does;
  // only the string "2.0" passes.
  if (message.value("jsonrpc", OJson()) != "2.0" || !method) {
    // Answers from the client (to requests this server never sends) and
    // malformed notifications need nothing back.
    if (!is_request || message.contains("result") || message.contains("error")) return std::nullopt;
    return error_line(id, kInvalidRequest, "not a JSON-RPC 2.0 request");
  }
  // This stands before the dispatch, so a tools/call without an id is dropped and cannot add a
  // reply nobody would get an answer for.
  if (!is_request) return std::nullopt;  // notifications/initialized and the like

  OJson params = OJson::object();
  if (auto it = message.find("params"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) return error_line(id, kInvalidParams, "params must be an object");
    params = *it;
  }

  if (*method == "initialize") {
    // Stays at the latest unless the client asks for a listed version, which is then echoed. It
    // views the constants, not the message.
    std::string_view version = kMcpLatestProtocol;
    if (const std::string* asked = string_arg(params, "protocolVersion")) {
      for (std::string_view v : kProtocols) {
        if (v == *asked) version = v;
      }
    }
    OJson result;
    result["protocolVersion"] = version;
    result["capabilities"] = {{"tools", {{"listChanged", false}}}};
    result["serverInfo"] = {
        {"name", "glimra-code-viewer"}, {"title", "Glimra Code Viewer"}, {"version", "0.1.0"}};
    result["instructions"] = "Review comments on " + folder_.shown +
                             ". List the open threads, work on them, and reply to each: fixed, wontfix (say "
                             "why), question or note.";
    return result_line(id, std::move(result));
  }
  if (*method == "ping") return result_line(id, OJson::object());
  if (*method == "tools/list") return result_line(id, tools_list());
  if (*method == "tools/call") {
    try {
      return result_line(id, call_tool(params));
    } catch (const ToolError& e) {
      return error_line(id, e.code, e.message);
    }
  }
  return error_line(id, kMethodNotFound, "method not found: " + *method);
}

// Handles messages strictly one after another, so answers come out in the order of the requests.
// Lines that need no answer produce no output at all.
int serve_mcp(const AgentFolder& folder, std::istream& in, std::ostream& out) {
  McpServer server(folder);
  std::string line;
  while (std::getline(in, line)) {
    if (auto answer = server.handle(line)) {
      out << *answer << '\n';
      // The client may wait for this answer before sending more, so it must not sit in a buffer.
      // Flushing also brings a write failure to light for the next test.
      out.flush();
      if (!out) return 1;
    }
  }
  return 0;
}

}  // namespace glimra
