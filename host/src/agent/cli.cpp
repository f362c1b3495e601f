/*
 * Runs the agent's verbs and turns each into calls on a folder's review. run_agent_command picks
 * the verb from the first argument; the verb checks its own arguments, resolves the folder with
 * agent_folder, and only then lists threads, posts a reply or hands the streams to the MCP server.
 * Results go to io.out and reasons for failure to io.err, and the returned number is the exit
 * status. The choice between status 1 and 2 partly rests on the wording of error messages, which
 * callers_mistake inspects.
 */
#include "agent/cli.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "agent/folder_review.h"
#include "agent/mcp_server.h"
#include "json_text.h"

namespace glimra {
namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;

// Measured in bytes as read, before trailing line breaks are stripped, so a text of exactly
// 1,048,576 bytes followed by a newline is refused.
constexpr std::size_t kMaxBody = 1u << 20;

const char* const kUsageText =
    "Usage: glimra-code-viewer comments FOLDER [--json] [--all]\n"
    "       glimra-code-viewer reply FOLDER COMMENT-ID --status STATUS [--body TEXT | --body-file PATH] "
    "[--author NAME]\n"
    "       glimra-code-viewer mcp FOLDER\n"
    "STATUS is fixed, wontfix, question or note; --body-file - reads standard input.\n";

// For a command line of the wrong shape: the usage text follows the reason. failure prints the
// reason alone, for commands that were well formed but could not be carried out.
int usage(AgentStreams io, const std::string& reason) {
  io.err << "glimra-code-viewer: " << reason << "\n" << kUsageText;
  return kUsage;
}

// Unknown folders, comments and statuses are the caller's mistake (2); a
// review or replies file that cannot be read or written is not (1).
int failure(AgentStreams io, const std::string& reason, bool callers_mistake) {
  io.err << "glimra-code-viewer: " << reason << "\n";
  return callers_mistake ? kUsage : kFailed;
}

// Errors arrive as plain text, so the kind is read from how the message starts. Rewording a
// message in folder_review.cpp can therefore change the exit status: "no comment c7 in ..." gives
// 2, while "cannot read the replies of ..." matches no prefix and gives 1.
bool callers_mistake(const std::string& reason) {
  return reason.starts_with("no folder ") || reason.starts_with("no comment ") ||
         reason.starts_with("unknown ") || reason.starts_with("no review in ");
}

// Pads the start and the place after every line break, so "a\nb" with a pad of two spaces becomes
// "  a\n  b". No line break is added at the end; callers write their own.
std::string indented(const std::string& text, const std::string& pad) {
  std::string out = pad;
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// A missing key and a value that is not a string both read as empty, so an incomplete comment
// still prints instead of throwing.
std::string field(const OJson& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The defaults are JSON values, not ints, so value() does no conversion and a bound of an
// unexpected type is printed as it stands. A range with start 3 and end 4 gives "3-4"; without an
// end it gives "3-0".
std::string line_range(const OJson& comment) {
  const auto range = comment.find("range");
  if (range == comment.end() || !range->is_object()) return "?";
  return range->value("start", OJson(0)).dump() + "-" + range->value("end", OJson(0)).dump();
}

void print_block(std::ostream& out, const OJson& c) {
  out << field(c, "id") << "  " << field(c, "file") << ':' << line_range(c) << "  " << field(c, "severity")
      << "  " << field(c, "state") << '\n';
  const std::string body = field(c, "body");
  out << indented(body.empty() ? "(no comment text)" : body, "  ") << '\n';
  // The const operator[] requires the key to exist, so c must already carry its thread, as the
  // comments from list_threads do.
  for (const OJson& e : c["thread"]) {
    // A reply is labelled with its status, such as fixed; any other entry, such as resolve, with
    // its type.
    const std::string type = field(e, "type");
    out << "  ↳ " << field(e, "author") << " · " << (type == "reply" ? field(e, "status") : type) << " · "
        << field(e, "at") << '\n';
    if (!field(e, "body").empty()) out << indented(field(e, "body"), "    ") << '\n';
  }
}

int comments_verb(const std::vector<std::string>& args, const std::string& cwd, const EnvLookup& env,
                  AgentStreams io) {
  bool json = false;
  bool all = false;
  std::string folder_arg;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--all") {
      all = true;
    } else if (args[i].starts_with("--") || !folder_arg.empty()) {
      return usage(io, "comments: unexpected argument '" + args[i] + "'");
    } else {
      folder_arg = args[i];
    }
  }
  if (folder_arg.empty()) return usage(io, "comments needs a FOLDER");
  auto folder = agent_folder(folder_arg, cwd, env);
  if (!folder) return failure(io, folder.error(), true);
  auto threads = list_threads(*folder, all ? "all" : "unresolved");
  if (!threads) return failure(io, threads.error(), callers_mistake(threads.error()));
  if (json) {
    // Each comment on its own: the list as one value would be a copy of all.
    std::string text = "[";
    for (const OJson& c : *threads) {
      // More than the opening bracket means an element is already there, so commas fall only
      // between elements and an empty list prints as [].
      if (text.size() > 1) text += ',';
      text += to_json_text(c).text;
    }
    text += "]\n";
    io.out << text;
  } else if (threads->empty()) {
    io.out << (all ? "No comments" : "No open threads") << " in the review of " << folder_arg << ".\n";
  } else {
    bool first = true;
    for (const OJson& c : *threads) {
      if (!first) io.out << '\n';
      first = false;
      print_block(io.out, c);
    }
  }
  // Buffered output may fail only when it is flushed, so the flush has to come before the stream
  // is tested for the exit status.
  io.out.flush();
  return io.out ? 0 : kFailed;
}

Result<std::string> read_body(const std::string& path, std::istream& in) {
  std::string body;
  if (path == "-") {
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot read " + path);
    body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (body.size() > kMaxBody) return fail("the reply's body is longer than 1 MiB");
  // A file or a heredoc ends with a line break that is not part of the text.
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  return body;
}

int reply_verb(const std::vector<std::string>& args, const std::string& cwd, const EnvLookup& env,
               AgentStreams io) {
  std::vector<std::string> positional;
  std::optional<std::string> status, body, body_file, author;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it. It refuses a missing
    // value and a repeated option. The value is not inspected, so "--body --json" sets the body to
    // "--json".
    const auto value = [&](std::optional<std::string>& slot) -> bool {
      if (i + 1 >= args.size() || slot) return false;
      slot = args[++i];
      return true;
    };
    if (a == "--status") {
      if (!value(status)) return usage(io, "reply: --status needs one value");
    } else if (a == "--body") {
      if (!value(body)) return usage(io, "reply: --body needs one value");
    } else if (a == "--body-file") {
      if (!value(body_file)) return usage(io, "reply: --body-file needs one value");
    } else if (a == "--author") {
      if (!value(author)) return usage(io, "reply: --author needs one value");
    } else if (a.starts_with("--")) {
      return usage(io, "reply: unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usage(io, "reply needs a FOLDER and a COMMENT-ID");
  if (!status) return usage(io, "reply needs --status");
  if (body && body_file) return usage(io, "reply takes --body or --body-file, not both");
  // The folder is resolved before the body is read, so a wrong folder is reported without waiting
  // for standard input.
  auto folder = agent_folder(positional[0], cwd, env);
  if (!folder) return failure(io, folder.error(), true);
  // With neither body option the reply is posted with an empty body.
  std::string text = body.value_or("");
  if (body_file) {
    auto read = read_body(*body_file, io.in);
    if (!read) return failure(io, read.error(), false);
    text = std::move(*read);
  }
  // The object post_reply returns is not printed: success is silent and shows only in the exit
  // status.
  auto posted = post_reply(*folder, positional[1], *status, text, author.value_or("agent"));
  if (!posted) return failure(io, posted.error(), callers_mistake(posted.error()));
  return 0;
}

int mcp_verb(const std::vector<std::string>& args, const std::string& cwd, const EnvLookup& env,
             AgentStreams io) {
  if (args.size() != 2 || args[1].starts_with("--")) return usage(io, "mcp needs exactly one FOLDER");
  auto folder = agent_folder(args[1], cwd, env);
  if (!folder) return failure(io, folder.error(), true);
  return serve_mcp(*folder, io.in, io.out);
}

}  // namespace

// Keep this list in step with the dispatch in run_agent_command; a verb added to only one of them
// is either not recognised here or answered as unknown there.
bool is_agent_verb(std::string_view arg) { return arg == "comments" || arg == "reply" || arg == "mcp"; }

int run_agent_command(const std::vector<std::string>& args, const std::string& cwd, const EnvLookup& env,
                      AgentStreams io) {
  if (args.empty()) return usage(io, "no command");
  if (args[0] == "comments") return comments_verb(args, cwd, env, io);
  if (args[0] == "reply") return reply_verb(args, cwd, env, io);
  if (args[0] == "mcp") return mcp_verb(args, cwd, env, io);
  return usage(io, "unknown command " + args[0]);
}

}  // namespace glimra
