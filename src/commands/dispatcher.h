// dispatch_command: the one entry through which a host delivers calls.
// A known name is handed to its handler (synchronous commands answer before
// dispatch returns) or to a new task (asynchronous commands, nothing of which
// runs before dispatch returns). An unknown name is left unanswered and
// reported as not handled.
//
// Thread safety: keeps no state between calls; may be entered from any
// number of threads at once.
#pragma once

#include "platform/ipc.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

class Dispatcher {
 public:
  // `state` may be null only in tests of the state-missing answer; `runtime`
  // runs the asynchronous commands and must outlive every call.
  Dispatcher(state::AppState* state, platform::TaskRuntime* runtime) : state_(state), runtime_(runtime) {}

  // Returns false only for a name outside the command set.
  bool dispatch(platform::Call&& call) const;

  // Adapter for hosts.
  platform::DispatchFn as_function() const {
    return [this](platform::Call&& call) { return dispatch(std::move(call)); };
  }

 private:
  state::AppState* state_;
  platform::TaskRuntime* runtime_;
};

}  // namespace quillora::commands
