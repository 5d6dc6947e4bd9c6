// The page's client types, written from the command table: the interface of
// each described record and, per command, the arguments it takes and the
// answer it gives. The command-list test keeps ui/src/types/commands.ts equal
// to this text.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace quillora::commands {

namespace {

// An answer writes every field (none as null) but a when_present one without
// a value; an argument may leave out what its description does not require.
std::string field_line(const FieldType& f, bool may_omit) {
  const bool nullable = f.presence == "optional" || f.presence == "tri";
  const bool omittable = f.presence == "whenPresent" || (may_omit && f.presence != "required");
  return "  " + f.key + (omittable ? "?: " : ": ") + f.type + (nullable ? " | null" : "") + ";\n";
}

std::string args_type(const CommandSpec& c) {
  if (c.args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const ArgInfo& a = c.args[i];
    const bool omittable = a.kind.starts_with("optional");
    out += std::string(a.key) + (omittable ? "?: " : ": ") + a.type + (i + 1 < c.args.size() ? "; " : " }");
  }
  return out;
}

}  // namespace

std::vector<RecordType> described_records() {
  std::vector<RecordType> all;
  for (const CommandSpec& c : command_table()) {
    for (const RecordType& r : c.records) {
      auto it = std::find_if(all.begin(), all.end(), [&](const RecordType& x) { return x.name == r.name; });
      if (it == all.end()) {
        all.push_back(r);
      } else {
        it->in_args = it->in_args || r.in_args;
        it->in_result = it->in_result || r.in_result;
      }
    }
  }
  std::sort(all.begin(), all.end(), [](const RecordType& a, const RecordType& b) { return a.name < b.name; });
  return all;
}

std::string command_types_ts() {
  std::string out =
      "// Generated from the command table (src/commands/command_table.cpp) by the command-list\n"
      "// test; run the tests with QUILLORA_UPDATE_COMMAND_LIST=1 after changing the table.\n"
      "// An answer that is not a described record or plain value yet is `unknown`.\n";
  for (const RecordType& r : described_records()) {
    out += "\nexport interface " + r.name + " {\n";
    for (const FieldType& f : r.fields) out += field_line(f, r.in_args);
    out += "}\n";
  }
  const auto& table = command_table();
  out += "\nexport interface CommandArgs {\n";
  for (const CommandSpec& c : table) out += "  " + std::string(c.name) + ": " + args_type(c) + ";\n";
  out += "}\n\nexport interface CommandResult {\n";
  for (const CommandSpec& c : table) out += "  " + std::string(c.name) + ": " + c.result + ";\n";
  out += "}\n\nexport type CommandName = keyof CommandArgs;\n";
  return out;
}

}  // namespace quillora::commands
