// Answers a request on the thread that owns its reply handle (WebKit's
// reply and JavaScript context belong to the UI thread), whichever thread
// ran the command. The handle moves into the closure posted to that thread,
// so it is used and released there alone: a copy left behind in the
// worker's task would drop the last reference on the worker whenever the
// owner thread finished first.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "dispatcher.h"

namespace glimra {

// Runs the closure on the owner thread (queued, or at once when called there).
using PostToOwner = std::function<void(std::function<void()>)>;

template <class Pending, class Send>
Dispatcher::Reply reply_on_owner(std::shared_ptr<Pending> pending, PostToOwner post, Send send) {
  return [pending = std::move(pending), post = std::move(post), send](Result<JsonText> result) mutable {
    post([pending = std::move(pending), send, result = std::move(result)]() mutable {
      send(*pending, std::move(result));
    });
  };
}

}  // namespace glimra
