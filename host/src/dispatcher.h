// Routes one page request to its command: decodes the arguments on the
// calling (UI) thread, then runs the command there or on the worker pool.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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

  Dispatcher(std::vector<CommandSpec> table, WorkerPool& pool);

  void dispatch(std::string_view command, const Json& args, Reply reply) const;

 private:
  std::vector<CommandSpec> table_;
  WorkerPool& pool_;
};

}  // namespace glimra
