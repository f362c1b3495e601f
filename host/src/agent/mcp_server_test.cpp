/*
 * Drives an MCP server with JSON-RPC messages and checks the answers, first message by message and
 * then over streams. The fixture exports a review into a temporary project and points a server at
 * it; its helpers wrap a message, send it and unwrap the answer, so the session test reads as a
 * client's conversation in which a reply changes what later calls return. A table of faulty
 * messages pins the error code, the text and the echoed id. The last test feeds serve_mcp from a
 * string stream and compares its output byte for byte.
 */
#include "agent/mcp_server.h"

#include <gtest/gtest.h>

#include <sstream>

#include "agent/testing_review.h"

namespace glimra {
namespace {

using Json = nlohmann::ordered_json;
using test_support::ReviewedFolder;

// The helpers build on one another: call() wraps a tool request and sends it through ask(), and
// tool_json() opens what comes back.
class McpServerTest : public ::testing::Test {
 protected:
  // The server member has already been built when this runs, so these tests rely on it finding a
  // review that was exported after its construction.
  void SetUp() override { f.exported(); }

  // For messages that must be answered; one that expects silence has to go to server.handle()
  // directly, since a missing answer is a test failure here.
  Json ask(const Json& message) {
    auto answer = server.handle(message.dump());
    EXPECT_TRUE(answer) << message.dump();
    // EXPECT_TRUE does not leave the function, so an empty answer is turned into a null value
    // rather than dereferenced.
    return answer ? Json::parse(*answer) : Json();
  }
  Json call(int id, const char* tool, Json args) {
    return ask({{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}});
  }
  // A tool's result is JSON written as a string inside the first content item, so it needs a
  // second parse after the one in ask().
  static Json tool_json(const Json& answer) {
    return Json::parse(answer["result"]["content"][0]["text"].get<std::string>());
  }

  // Must stay declared before the server: members are built in declaration order, and the server's
  // initializer uses this folder's path.
  ReviewedFolder f;
  McpServer server{AgentFolder{f.project.path(), "shop", ""}};
};

TEST_F(McpServerTest, ASessionListsRepliesAndSeesItsReply) {
  const Json init = ask({{"jsonrpc", "2.0"},
                         {"id", 1},
                         {"method", "initialize"},
                         {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()}}}});
  EXPECT_EQ(init["id"], 1);
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "glimra-code-viewer");
  EXPECT_TRUE(init["result"]["capabilities"].contains("tools"));
  // Without an id this is a notification, which gets no answer.
  EXPECT_FALSE(server.handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

  // A string id here, where the other requests of the session use integers; both kinds are
  // accepted.
  const Json tools = ask({{"jsonrpc", "2.0"}, {"id", "t"}, {"method", "tools/list"}});
  std::vector<std::string> names;
  for (const Json& t : tools["result"]["tools"]) {
    names.push_back(t["name"]);
    EXPECT_EQ(t["inputSchema"]["type"], "object") << t["name"];
  }
  // The order counts as well as the names: the next check takes the reply tool by its index, 2.
  EXPECT_EQ(names, (std::vector<std::string>{"list_comments", "get_comment", "reply"}));
  EXPECT_EQ(tools["result"]["tools"][2]["inputSchema"]["required"], Json({"id", "status", "body"}));

  // The exported review holds two comments, c1-rld and c2-1j6q, and both are listed while neither
  // has a reply.
  EXPECT_EQ(tool_json(call(2, "list_comments", Json::object())).size(), 2u);
  const Json replied =
      tool_json(call(3, "reply", {{"id", "c1-rld"}, {"status", "fixed"}, {"body", "Limited to 50"}}));
  EXPECT_EQ(replied["comment"], "c1-rld");
  EXPECT_EQ(replied["author"], "agent");
  // The reply sent just before has moved c1-rld to the state fixed, so the filter finds that one
  // comment, with the reply as the first entry of its thread. The other comment stays open.
  const Json fixed = tool_json(call(4, "list_comments", {{"state", "fixed"}}));
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0]["thread"][0]["body"], "Limited to 50");
  const Json one = tool_json(call(5, "get_comment", {{"id", "c2-1j6q"}}));
  EXPECT_EQ(one["state"], "open");
  EXPECT_EQ(ask({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "ping"}})["result"], Json::object());
  // A version it does not know gets its latest.
  EXPECT_EQ(ask({{"jsonrpc", "2.0"},
                 {"id", 7},
                 {"method", "initialize"},
                 {"params", {{"protocolVersion", "1999-01-01"}}}})["result"]["protocolVersion"],
            kMcpLatestProtocol);
}

TEST_F(McpServerTest, MistakesAreAnsweredWithJsonRpcErrors) {
  struct Case {
    std::string line;
    // The id the error must carry: null when none could be read, as with broken JSON, an array or
    // an id of the wrong type, and otherwise the request's own.
    Json id;
    int code;
    std::string message;
  };
  // The codes follow JSON-RPC 2.0: -32700 for text that does not parse, -32600 for an invalid
  // request, -32601 for an unknown method, -32602 for bad params. Mistakes in a tool's arguments
  // are expected as -32602 errors too, not as tool results.
  const Case cases[] = {
      {"{not json", nullptr, -32700, "parse error"},
      {"[1]", nullptr, -32600, "a message must be a JSON object"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", nullptr, -32600,
       "id must be a string or an integer"},
      {R"({"id":1,"method":"ping"})", 1, -32600, "not a JSON-RPC 2.0 request"},
      {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})", 2, -32601,
       "method not found: resources/list"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"delete_all"}})", 3, -32602,
       "unknown tool delete_all"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_comment","arguments":{"id":7}}})",
       4, -32602, "get_comment needs the argument id as a string"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_comment","arguments":{"id":"c7-1x2"}}})",
       5, -32602, "no comment c7-1x2 in the review of shop"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"reply","arguments":{"id":"c1-rld","status":"done","body":""}}})",
       6, -32602, "unknown status done: use fixed, wontfix, question or note"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_comments","arguments":{"state":"closed"}}})",
       7, -32602, "unknown state closed: use unresolved, open, fixed, wontfix, question, resolved or all"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"reply","arguments":[]}})", 8,
       -32602, "the arguments of reply must be an object"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":7})", 9, -32602, "params must be an object"},
  };
  for (const Case& c : cases) {
    auto answer = server.handle(c.line);
    // Stops the test here, as the next line dereferences the answer.
    ASSERT_TRUE(answer) << c.line;
    const Json j = Json::parse(*answer);
    EXPECT_EQ(j["id"], c.id) << c.line;
    EXPECT_EQ(j["error"]["code"], c.code) << c.line;
    EXPECT_EQ(j["error"]["message"], c.message) << c.line;
  }
  // Nothing comes back for blank lines, notifications and the client's own answers.
  for (const char* quiet :
       {"", "   ", R"({"jsonrpc":"2.0","method":"x"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"})
    EXPECT_FALSE(server.handle(quiet)) << quiet;
}

TEST(McpServe, AnswersLineByLineUntilTheInputEnds) {
  ReviewedFolder f;
  f.exported();
  // The blank line between the pings must produce no output, and the second ping has no line feed,
  // so a last line cut off by the end of input still has to be answered.
  std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                        "\n\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  std::ostringstream out;
  EXPECT_EQ(serve_mcp(AgentFolder{f.project.path(), "shop", ""}, in, out), 0);
  // Compared as text, which also fixes the key order, the compact form and the line feed after
  // each answer.
  EXPECT_EQ(out.str(),
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

}  // namespace
}  // namespace glimra
