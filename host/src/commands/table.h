// The command table: the commands the page may invoke, how each runs,
// and the decoding of its JSON arguments. Decoding happens before anything
// runs, so a missing or mistyped argument never reaches a command.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files.h"
#include "events/page_event.h"
#include "json_text.h"
#include "result.h"

namespace glimra {

enum class RunAs {
  kTask,      // on the worker pool, several at once
  kDispatch,  // on the UI thread, one at a time in arrival order
  kRelay,     // on the relay's own pool: a peer that never answers holds relay workers only
};

// Arguments keep the page's key order (headers go out in that order).
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// A decoded request, ready to run. It answers JSON text, serialised on the
// thread that ran it.
using Thunk = std::function<Result<JsonText>()>;

struct CommandSpec {
  std::string_view name;
  RunAs run_as;
  // Checks and captures the arguments; the thunk does the work.
  std::function<Result<Thunk>(const Json& args)> decode;
};

// What the commands need from the shell.
struct CommandEnv {
  FolderDialog folder_dialog;
  // The absolute folder given on the command line, opened at start.
  std::optional<std::string> initial_folder = std::nullopt;
  // Starts watching the folder the page opened, instead of any earlier
  // one; runs on the UI thread. Without it, `watch_folder` answers null.
  std::function<Result<nlohmann::ordered_json>(const std::string& root)> watch_folder = nullptr;
  // Sends events to the page from any thread (a search's pages). Without
  // it, a search asked to send pages fails.
  EventSink events = nullptr;
  // Adds a folder the reviewer opened to the desktop's recently used list.
  std::function<void(const std::string& root)> note_recent_folder = nullptr;
  // The desktop's colour preference: "light", "dark" or "none".
  std::function<std::string()> color_scheme = nullptr;
};

std::vector<CommandSpec> make_command_table(const CommandEnv& env);

}  // namespace glimra
