// The one declarative table of commands the page can call. Dispatch, argument
// decoding, the shared command list (ui/src/types/command-list.json) and the
// conformance tests are all driven from it.
//
// Binding a body (the pattern every command group follows):
//
//  1. Write the body in src/commands/<group>/<group>.{h,cpp}, namespace
//     quillora::commands::<group>, named like the command. Parameters are the
//     decoded arguments in table order, by value or const&, then
//     `state::AppState&` last when the command takes the state. It returns
//     Result<T> (Result<void> answers null); T needs a writer (json_writer.h):
//       Result<Account> get_account(std::int64_t id, state::AppState& state);
//  2. In command_table.cpp replace the placeholder of that row with the body:
//       sync<pending<I64, State>>("get_account", "id"),
//     becomes
//       sync<&accounts::get_account>("get_account", "id"),
//     The argument kinds come from the body's parameter types, so a body
//     whose parameters differ from the placeholder's changes the command
//     list, and the command-list test says so.
//
// Argument types: see decode.h (text = std::string, id = std::int64_t,
// 32-bit = std::int32_t, number = double, optional = std::optional<T>,
// array of ids = std::vector<std::int64_t>, bytes = Bytes, records = args.h).
//
// Handlers catch every exception escaping a body and answer it as
// "Internal error: <what>"; each call is answered exactly once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

enum class Mode { kSync, kAsync };

struct ArgInfo {
  std::string_view key;
  std::string kind;    // "text", "optionalInteger", "record", ...
  std::string record;  // record name for the record kinds, else empty
};

struct CommandSpec;
using RunFn = void (*)(const CommandSpec& spec, platform::Call& call, state::AppState* state);

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::kSync;
  bool needs_state = true;
  bool placeholder = false;  // still answers "not implemented"
  std::vector<ArgInfo> args;
  RunFn run = nullptr;
};

// Every command, sorted by name.
const std::vector<CommandSpec>& command_table();

// Exact, byte-for-byte lookup; null for a name outside the set.
const CommandSpec* find_command(std::string_view name);

// The shared command list as JSON text (one command per line).
std::string command_list_json();

}  // namespace quillora::commands
