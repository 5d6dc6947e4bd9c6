/*
 * Looks a call up by name, then runs its handler in place or as a task.
 */
#include "commands/dispatcher.h"

#include <memory>

#include "commands/command_table.h"

namespace quillora::commands {

bool Dispatcher::dispatch(platform::Call&& call) const {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (spec->mode == Mode::kAsync) {
    // The task may outlive the caller's object, so it shares ownership of the moved call.
    auto owned = std::make_shared<platform::Call>(std::move(call));
    state::AppState* st = state_;
    runtime_->spawn([spec, owned, st] { spec->run(*spec, *owned, st); });
    return true;
  }
  spec->run(*spec, call, state_);
  return true;
}

}  // namespace quillora::commands
