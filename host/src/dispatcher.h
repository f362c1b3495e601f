// Routes one page request to its command: decodes the arguments on the
// calling (UI) thread, then runs the command there or on a worker pool.
// Whatever a command throws becomes its error answer: a request is always
// answered, and a fault in one command never ends the app.
//
// Two pools: the HTTP relay's exchanges wait on peers the reviewer does not
// control (a dev server that hangs keeps a request for up to the relay's
// idle limit), so they run on a pool of their own, and the file tasks
// (listing, reading, the folder dialog) never queue behind them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/table.h"
#include "result.h"
#include "worker_pool.h"

namespace glimra {

class Dispatcher {
 public:
  // Receives the answer: on the calling thread for dispatch commands and for
  // refused requests, on a worker thread for tasks.
  using Reply = std::function<void(Result<JsonText>)>;

  Dispatcher(std::vector<CommandSpec> table, WorkerPool& tasks, WorkerPool& relay);
  // One pool for both kinds.
  Dispatcher(std::vector<CommandSpec> table, WorkerPool& pool) : Dispatcher(std::move(table), pool, pool) {}

  void dispatch(std::string_view command, const Json& args, Reply reply) const;
  // The arguments as the page sends them, JSON text: refused when they are
  // not JSON or nest deeper than kMaxJsonDepth levels.
  void dispatch_text(std::string_view command, std::string_view args_text, Reply reply) const;

 private:
  std::vector<CommandSpec> table_;
  WorkerPool& tasks_;
  WorkerPool& relay_;
};

}  // namespace glimra
