/*
 * A request passes a row of checks, each of which can answer it with an error and end it there:
 * nesting depth, parse, command lookup, argument shape and decoding. What comes out is a thunk
 * holding the work, run on the calling thread or on one of the two pools. Each path calls the
 * reply once.
 */
#include "dispatcher.h"

#include <exception>
#include <memory>
#include <utility>

#include "json_parse.h"

namespace glimra {
namespace {

// Turns an exception into an error of whatever result type `f` returns, so it serves both the
// decoding and the run.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("the command failed unexpectedly");
  }
}

}  // namespace

Dispatcher::Dispatcher(std::vector<CommandSpec> table, WorkerPool& tasks, WorkerPool& relay)
    : table_(std::move(table)), tasks_(tasks), relay_(relay) {}

void Dispatcher::dispatch_text(std::string_view command, std::string_view args_text, Reply reply) const {
  // Measured on the text, so a refused request never builds a tree.
  if (!json_depth_within(args_text)) {
    reply(fail("command " + std::string(command) + ": arguments nested deeper than " +
               std::to_string(kMaxJsonDepth) + " levels"));
    return;
  }
  const Json args = Json::parse(args_text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    reply(fail("command " + std::string(command) + " expects its arguments as an object"));
    return;
  }
  dispatch(command, args, std::move(reply));
}

void Dispatcher::dispatch(std::string_view command, const Json& args, Reply reply) const {
  const CommandSpec* spec = nullptr;
  for (const auto& s : table_) {
    if (s.name == command) {
      spec = &s;
      break;
    }
  }
  if (!spec) {
    reply(fail("unknown command " + std::string(command)));
    return;
  }
  if (!args.is_object() && !args.is_null()) {
    reply(fail("command " + std::string(command) + " expects its arguments as an object"));
    return;
  }
  // Never a copy: arguments may be large, and copying walks them recursively.
  static const Json kNoArgs = Json::object();
  auto thunk = guarded([&]() -> Result<Thunk> { return spec->decode(args.is_null() ? kNoArgs : args); });
  if (!thunk) {
    reply(fail(thunk.error()));
    return;
  }
  if (spec->run_as == RunAs::kDispatch) {
    reply(guarded(*thunk));
    return;
  }
  WorkerPool& pool = spec->run_as == RunAs::kRelay ? relay_ : tasks_;
  // Both the job and the refusal below need the reply, so they share one.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  const bool queued =
      pool.submit([run = std::move(thunk).value(), shared_reply] { (*shared_reply)(guarded(run)); });
  if (!queued) (*shared_reply)(fail("too many requests in flight"));
}

}  // namespace glimra
