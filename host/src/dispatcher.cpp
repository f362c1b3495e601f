#include "dispatcher.h"

#include <memory>
#include <utility>

namespace glimra {

Dispatcher::Dispatcher(std::vector<CommandSpec> table, WorkerPool& tasks, WorkerPool& relay)
    : table_(std::move(table)), tasks_(tasks), relay_(relay) {}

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
  auto thunk = spec->decode(args.is_null() ? Json::object() : args);
  if (!thunk) {
    reply(fail(thunk.error()));
    return;
  }
  if (spec->run_as == RunAs::kDispatch) {
    reply((*thunk)());
    return;
  }
  WorkerPool& pool = spec->run_as == RunAs::kRelay ? relay_ : tasks_;
  pool.submit([run = std::move(thunk).value(), reply = std::move(reply)] { reply(run()); });
}

}  // namespace glimra
