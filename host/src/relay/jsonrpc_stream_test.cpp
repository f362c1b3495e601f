/*
 * Runs whole streams through JsonRpcReplyWatch in chunks of every size from one byte to the full
 * length, with a new watch for each size. Each case gives the offset just past the awaited event,
 * or nothing when no event may match. Text after the event shows that the end is not placed too
 * late.
 */
#include "relay/jsonrpc_stream.h"

#include <gtest/gtest.h>

#include "testing/case_name.h"

namespace glimra::http {
namespace {

struct WatchCase {
  std::string name;
  std::string stream;
  nlohmann::ordered_json id;
  std::optional<std::size_t> end;  // where the awaited event ends
  friend void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }
};

class JsonRpcWatch : public ::testing::TestWithParam<WatchCase> {};

// However the stream is cut into chunks, the event ends at the same byte.
TEST_P(JsonRpcWatch, FindsTheEndOfTheAwaitedResponseInAnyChunking) {
  const auto& c = GetParam();
  for (std::size_t chunk = 1; chunk <= c.stream.size(); ++chunk) {
    JsonRpcReplyWatch watch(c.id);
    std::optional<std::size_t> end;
    for (std::size_t at = 0; at < c.stream.size() && !end; at += chunk) {
      // feed counts from the start of its chunk, so the chunk's offset is added. If a chunk ends
      // on the closing CR, the next one answers 0 or 1, and the sum is still the same byte.
      if (auto in = watch.feed(std::string_view(c.stream).substr(at, chunk))) end = at + *in;
    }
    EXPECT_EQ(end, c.end) << "chunks of " << chunk;
  }
}

const std::string kReply = R"({"jsonrpc":"2.0","id":3,"result":{}})";

// The offsets add the framing to the reply's length. For "crlf" that is 8 bytes of comment event,
// 6 of "data: " and 4 of line ends, 18 in all. In "too_deep" the id matches, but the nesting keeps
// the message from being accepted.
INSTANTIATE_TEST_SUITE_P(
    , JsonRpcWatch,
    ::testing::Values(
        WatchCase{"lf", "data: " + kReply + "\n\nrest", 3, kReply.size() + 8},
        WatchCase{"crlf", ": hi\r\n\r\ndata: " + kReply + "\r\n\r\nrest", 3, kReply.size() + 18},
        WatchCase{"cr", "data:" + kReply + "\r\rrest", 3, kReply.size() + 7},
        WatchCase{"bom_and_fields",
                  "\xEF\xBB\xBF"
                  "event: message\nid: 9\ndata:" +
                      kReply + "\n\n",
                  3, kReply.size() + 31},
        WatchCase{"split_data_lines", "data: {\"id\":\"a\",\ndata: \"error\":{}}\n\n", "a", 36},
        WatchCase{"batch", "data: [{\"id\":1,\"result\":0}," + kReply + "]\n\n", 3, kReply.size() + 30},
        WatchCase{"no_blank_line_yet", "data: " + kReply + "\n", 3, std::nullopt},
        WatchCase{"a_request_not_a_response", "data: {\"id\":3,\"method\":\"ping\"}\n\n", 3, std::nullopt},
        WatchCase{"other_id", "data: " + kReply + "\n\n", 4, std::nullopt},
        WatchCase{"too_deep",
                  "data: {\"id\":3,\"result\":" + std::string(100, '[') + std::string(100, ']') + "}\n\n", 3,
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace glimra::http
