// The dispatcher's argument handling on any request text: "<command>\n<args
// as JSON text>". Every request is answered, with an error sentence or with
// JSON text, and nothing crashes, however deep or odd the arguments.
// The real command table decodes; its commands are not run (they would
// touch the disk and the network): each answers null, and "echo" answers
// its arguments back.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string_view>
#include <utility>

#include "dispatcher.h"
#include "json_text.h"

namespace {

std::vector<glimra::CommandSpec> inert_table() {
  std::vector<glimra::CommandSpec> table =
      glimra::make_command_table(glimra::CommandEnv{[] { return std::optional<std::string>{}; }});
  for (glimra::CommandSpec& spec : table) {
    spec.decode = [decode = spec.decode](const glimra::Json& args) -> glimra::Result<glimra::Thunk> {
      auto thunk = decode(args);
      if (!thunk) return glimra::fail(thunk.error());
      return glimra::Thunk([] { return glimra::JsonText{"null"}; });
    };
  }
  table.push_back(
      {"echo", glimra::RunAs::kTask, [](const glimra::Json& args) -> glimra::Result<glimra::Thunk> {
         return glimra::Thunk([args] { return glimra::to_json_text(args); });
       }});
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static glimra::WorkerPool pool(1);
  static const glimra::Dispatcher dispatcher(inert_table(), pool);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  const std::string_view command = text.substr(0, cut);
  const std::string_view args = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);

  std::promise<glimra::Result<glimra::JsonText>> answered;
  dispatcher.dispatch_text(
      command, args, [&answered](glimra::Result<glimra::JsonText> r) { answered.set_value(std::move(r)); });
  const auto answer = answered.get_future().get();
  if (answer && !answer->plain_string && !glimra::Json::accept(answer->text)) std::abort();
  if (!answer && answer.error().empty()) std::abort();
  return 0;
}
