// The one declarative table of commands the page can call. Dispatch, argument
// decoding, the shared command list (ui/src/types/command-list.json) and the
// conformance tests are all driven from it.
//
// Adding a command = one service function + one table row.
//
//  1. The function lives with its service, src/services/<part>/<group>/<file>.{h,cpp},
//     namespace quillora::services::<group>, named exactly like the command
//     (one grep finds both ends). Its parameters are the decoded arguments in
//     row order (by value or const&), after one optional context parameter:
//       const db::Database& db   first: the open ledger, supplied through
//                                state::with_db for the whole run. A closed
//                                ledger answers "Not initialized: Database not
//                                open" before the function runs.
//       db::LazyDatabase ledger  first: for a function that answers some
//                                inputs before it needs the ledger (checks its
//                                type, answers 0 for no ids). It checks, then
//                                calls ledger.use([&](const db::Database& db)
//                                { ... }), and only then meets a closed
//                                ledger. Use it only where that order is the
//                                command's behaviour.
//       (none)                   a function that needs no ledger.
//     It returns Result<T> (Result<void> answers null). T is a described
//     record (db/record.h: kRecordName and fields(), keys in wire order), a
//     list of them, or a plain value; json_writer.h writes it. Argument
//     records are described the same way, in the same header:
//       struct NewAccount {
//         static constexpr const char* kRecordName = "NewAccount";
//         std::string name;
//         std::optional<double> credit_limit;
//         template <class V> void fields(V& v) {
//           v.required("name", name);
//           v.optional("creditLimit", credit_limit);
//         }
//       };
//       Result<Account> create_account(db::LazyDatabase ledger, const NewAccount& input);
//     Rows come back as records by column name (db/row_record.h):
//       conn.query_map(kSql, {id}, db::RecordReader<Account>());
//  2. In command_table.cpp, the row, in its group:
//       kAccounts.sync<&svc::accounts::get_account>("get_account", "id"),
//     One key per decoded argument, in parameter order. A group
//     (binding::Group{log target}) opens the span every command had:
//     logging::Span(command name, the group's target) around the function's
//     run, so the function opens none. The argument kinds come from the
//     parameter types, so changing a function's parameters changes the
//     command list, and the command-list test says so; a Database or a
//     LazyDatabase lists as "needsState": true.
//
// Bodies in src/commands/<group>/ remain only for commands that are more than
// a call of a service: those that need the application state itself (take
// `state::AppState&` last, bound with the plain sync<>/async<> and opening
// their own span) or the platform. Prefer a service function.
//
// Argument types: see decode.h (text = std::string, id = std::int64_t,
// 32-bit = std::int32_t, number = double, optional = std::optional<T>,
// array of ids = std::vector<std::int64_t>, bytes = Bytes, records =
// described structs). Decoding happens before the context is looked up: a
// bad argument wins over a missing state or ledger.
//
// Handlers catch every exception escaping a function and answer it as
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
  std::string type;    // the TypeScript type the page sends ("number | null", "NewAccount")
};

// One field of a described record as the page's types name it. `presence` is
// the description's call: "required", "optional", "tri", "defaulted" or
// "whenPresent".
struct FieldType {
  std::string key;
  std::string type;
  std::string presence;
};

// A described record (db/record.h) as a TypeScript interface: its fields in
// wire order, and whether it travels in arguments, answers or both.
struct RecordType {
  std::string name;
  std::vector<FieldType> fields;
  bool in_args = false;
  bool in_result = false;
};

struct CommandSpec;
using RunFn = void (*)(const CommandSpec& spec, platform::Call& call, state::AppState* state);

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::kSync;
  bool needs_state = true;
  // The log target of the command's span, opened by the binding; empty when
  // the function opens its own (the bodies in commands/).
  std::string_view log_target;
  std::vector<ArgInfo> args;
  // The TypeScript type of the answer: "null" for none, "unknown" while the
  // answer is not a described record or plain value.
  std::string result = "unknown";
  // Every described record the arguments and the answer name, nested ones included.
  std::vector<RecordType> records;
  RunFn run = nullptr;
};

// Every command, sorted by name.
const std::vector<CommandSpec>& command_table();

// Exact, byte-for-byte lookup; null for a name outside the set.
const CommandSpec* find_command(std::string_view name);

// The shared command list as JSON text (one command per line, then one
// described record per line).
std::string command_list_json();

// Every described record any command names, by name, each once; a record
// named by several commands carries the union of their roles.
std::vector<RecordType> described_records();

// The page's client types (ui/src/types/commands.ts) as TypeScript text: an
// interface per described record, and CommandName, CommandArgs, CommandResult.
std::string command_types_ts();

}  // namespace quillora::commands
