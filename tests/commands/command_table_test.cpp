/*
 * Checks the command table and the dispatcher that runs commands from it. The first tests compare
 * the table with fixed sets of names and with the generated client files. The Conformance fixture
 * then walks the table itself: it builds JSON payloads from the ArgInfo entries, using valid_value
 * to fill the arguments ahead of the one under test and wrong_values for bad input paired with its
 * error, and sends them through a CommandCaller. The later tests capture the log to check span
 * text, or drive a Dispatcher over a deferred or real runtime to check what is answered and when.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "commands/dispatcher.h"
#include "state/app_state.h"
#include "support/captured_log.h"
#include "support/dispatch_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace quillora::commands {
namespace {

using testing::Answer;
using testing::make_call;

// Points into the source tree, so regenerating overwrites the file kept beside the page's sources.
const std::string kListPath = std::string(QUILLORA_SOURCE_DIR) + "/ui/src/types/command-list.json";

// Adding or removing a command, or changing its mode or its need for state, has to be matched
// here: the size and both name sets are compared exactly, so an extra entry fails just as a lost
// one does.
TEST(CommandTable, HoldsTheFixedCommandSet) {
  const auto& t = command_table();
  EXPECT_EQ(t.size(), 172u);
  std::set<std::string_view> names;
  std::set<std::string_view> async;
  // Requires at least two lower-case words joined by single underscores: get_account matches,
  // while account, get__account and get_account2 do not. regex_match tests the whole name, so the
  // pattern needs no anchors.
  std::regex snake("[a-z]+(_[a-z]+)+");
  for (const auto& c : t) {
    // insert returns false in second when the name is already there, which is how a duplicate
    // shows up although the set would silently drop it.
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
    EXPECT_GE(c.name.size(), 10u) << c.name;
    EXPECT_LE(c.name.size(), 31u) << c.name;
    EXPECT_TRUE(std::regex_match(std::string(c.name), snake)) << c.name;
    if (c.mode == Mode::kAsync) async.insert(c.name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{"auto_sync_on_unlock", "sync_bank_connection", "debug_dump_simplefin",
                                               "claim_simplefin_token", "relink_simplefin_connections",
                                               "refresh_holding_prices", "refresh_all_holding_prices",
                                               "auto_refresh_quotes_on_unlock", "submit_feedback"}));
  std::set<std::string_view> stateless;
  for (const auto& c : t)
    if (!c.needs_state) stateless.insert(c.name);
  // submit_feedback is in both sets: it runs asynchronously and takes no state. The other
  // stateless commands are synchronous.
  EXPECT_EQ(stateless, (std::set<std::string_view>{"get_issue_report_data", "list_recent_files", "log_frontend_error",
                                                   "remove_recent_file", "update_auto_backup_settings",
                                                   "update_auto_sync_settings", "read_file_bytes",
                                                   "write_export_file", "submit_feedback"}));
}

// The page checks its client against the same file; regenerate it with
// QUILLORA_UPDATE_COMMAND_LIST=1 after changing the table.
// Writes `expected` to `path` when asked to, then checks the file holds it.
void expect_generated_file(const std::string& path, const std::string& expected) {
  // The presence of the variable is what counts, not its value, so setting it to 0 still rewrites
  // the file.
  if (std::getenv("QUILLORA_UPDATE_COMMAND_LIST")) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading below. Binary mode on both sides keeps line endings from
    // being translated, which would make the comparison differ by platform.
    std::ofstream(path, std::ios::binary) << expected;
  }
  std::ifstream in(path, std::ios::binary);
  // A fatal assertion leaves just this helper, and it needs the helper to return void. Without it
  // a missing file would be reported as a difference between an empty string and the whole
  // expected text.
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  // After a rewrite this compares the file with the text just written, so a write that did not
  // succeed is caught as well.
  EXPECT_EQ(ss.str(), expected) << "command table and " << path
                                << " differ; run the tests with QUILLORA_UPDATE_COMMAND_LIST=1";
}

TEST(CommandTable, MatchesTheSharedCommandList) { expect_generated_file(kListPath, command_list_json()); }

// One setting of the variable refreshes both generated files, because this test and the one above
// share the helper. A filtered run refreshes just the files of the tests it includes.
TEST(CommandTable, MatchesThePagesClientTypes) {
  expect_generated_file(std::string(QUILLORA_SOURCE_DIR) + "/ui/src/types/commands.ts", command_types_ts());
}

TEST(CommandTable, DescribesTheAccountRecordsForThePage) {
  const CommandSpec* get = find_command("get_account");
  // Fatal, because the lines below dereference the pointer, and find_command gives null for an
  // unknown name.
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->result, "Account");
  EXPECT_EQ(get->args.at(0).type, "number");
  EXPECT_EQ(find_command("list_accounts")->result, "Account[]");
  EXPECT_EQ(find_command("delete_account")->result, "null");
  // Kept in a local variable because the iterators found below, and the field lambda that uses one
  // of them, point into it.
  const std::vector<RecordType> records = described_records();
  auto account = std::find_if(records.begin(), records.end(), [](const RecordType& r) { return r.name == "Account"; });
  ASSERT_NE(account, records.end());
  EXPECT_TRUE(account->in_result);
  // Looks up one field of Account by its key. An unknown key gives a default FieldType, so the
  // comparison fails instead of the end iterator being dereferenced.
  auto field = [&](std::string_view key) {
    auto f = std::find_if(account->fields.begin(), account->fields.end(), [&](const FieldType& x) { return x.key == key; });
    return f == account->fields.end() ? FieldType{} : *f;
  };
  EXPECT_EQ(field("id").type, "number");
  // An answer writes every field, so its absent values are nulls of a required key.
  EXPECT_EQ(field("institution").type, "string | null");
  EXPECT_EQ(field("institution").presence, "required");
  EXPECT_EQ(field("isActive").type, "boolean");

  auto input = std::find_if(records.begin(), records.end(), [](const RecordType& r) { return r.name == "NewAccount"; });
  ASSERT_NE(input, records.end());
  // The two flags are separate: a record that serves purely as input must not be marked as part of
  // a result, while Account above must be.
  EXPECT_TRUE(input->in_args);
  EXPECT_FALSE(input->in_result);
  EXPECT_EQ(find_command("create_account")->args.at(0).type, "NewAccount");
}

TEST(CommandTable, WritesTheClientTypesOfOptionalAndArrayArguments) {
  // The checks look for exact snippets, with their line breaks and indentation, so a change of
  // layout or field order in the generator fails here too. Compare institution: a required key of
  // type string | null in Account, but written as institution?: string | null in NewAccount.
  const std::string ts = command_types_ts();
  // An argument record may leave out what its description does not require.
  EXPECT_NE(ts.find("export interface NewAccount {\n  name: string;\n  accountType: string;\n  institution?: string | null;\n"), std::string::npos);
  // A command without arguments gets Record<string, never>, a type that admits no keys.
  // list_accounts is searched for twice, here with its arguments and below with its result,
  // Account[].
  EXPECT_NE(ts.find("  list_accounts: Record<string, never>;\n"), std::string::npos);
  EXPECT_NE(ts.find("  reorder_accounts: { accountIds: number[] };\n"), std::string::npos);
  EXPECT_NE(ts.find("  list_accounts: Account[];\n"), std::string::npos);
  EXPECT_NE(ts.find("export type CommandName = keyof CommandArgs;\n"), std::string::npos);
  // An answer field left out when empty may be missing but is never null.
  EXPECT_NE(ts.find("  notices: string[];\n  amountColumnShape?: AmountColumnShape;\n}"), std::string::npos);
  EXPECT_NE(ts.find("export interface AmountColumnShape {\n  signsAsWritten: boolean;\n"), std::string::npos);
}

TEST(CommandTable, LookupIsExactByteForByte) {
  EXPECT_NE(find_command("get_app_status"), nullptr);
  // These differ from the real name by case, one space or one letter, so trimming, case folding or
  // prefix matching would make one of them succeed. The empty name must find nothing either.
  for (const char* n : {"GET_APP_STATUS", "get_app_status ", "get_app_statu", "", " get_app_status"})
    EXPECT_EQ(find_command(n), nullptr) << n;
  // The first name is a prefix of the second, so a lookup that stopped at a partial match could
  // return the wrong entry for one of them.
  EXPECT_EQ(find_command("delete_category")->name, "delete_category");
  EXPECT_EQ(find_command("delete_category_with_reassign")->name, "delete_category_with_reassign");
}

// A valid JSON value for an argument kind, for filling the arguments before
// the one under test.
std::string valid_value(const ArgInfo& a) {
  if (a.kind == "text") return "\"x\"";
  if (a.kind == "integer" || a.kind == "integer32") return "1";
  if (a.kind == "number") return "1.5";
  if (a.kind == "boolean") return "true";
  // An empty array fits whatever the element type is, so no sample element is needed.
  if (a.kind == "integerArray" || a.kind == "textArray" || a.kind == "bytes" || a.kind == "recordArray") return "[]";
  // Tests for kind names that begin with "optional". They take null as an absent value, so the
  // type behind the prefix does not matter.
  if (a.kind.rfind("optional", 0) == 0) return "null";
  return "";  // a record: no generic sample
}

// value is raw JSON text that is pasted into a payload. detail is the part of the error that
// follows the frame naming the argument and the command.
struct WrongCase {
  std::string value;
  std::string detail;
};

std::vector<WrongCase> wrong_values(const ArgInfo& a) {
  // null is wrong for a required text but fine for an optional one, so the optionalText case below
  // uses a boolean instead.
  if (a.kind == "text") return {{"5", "invalid type: integer `5`, expected a string"}, {"null", "invalid type: null, expected a string"}};
  if (a.kind == "optionalText") return {{"true", "invalid type: boolean `true`, expected a string"}};
  // The way a number is written decides its type: 3.0 and 1e2 are whole in value but count as
  // floating point and are refused, with 1e2 echoed as 100.0. 9223372036854775808 is 2^63, one
  // above the largest i64; it is still an integer, so the message says invalid value rather than
  // invalid type.
  if (a.kind == "integer")
    return {{"1.5", "invalid type: floating point `1.5`, expected i64"},
            {"3.0", "invalid type: floating point `3.0`, expected i64"},
            {"1e2", "invalid type: floating point `100.0`, expected i64"},
            {"\"7\"", "invalid type: string \"7\", expected i64"},
            {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"}};
  if (a.kind == "optionalInteger") return {{"\"7\"", "invalid type: string \"7\", expected i64"}};
  // Each limit is missed by one: 2147483648 is 2^31, and -2147483649 is one below -2^31. The
  // optional kind gives the same errors as the required one.
  if (a.kind == "integer32" || a.kind == "optionalInteger32")
    return {{"2147483648", "invalid value: integer `2147483648`, expected i32"},
            {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
            {"2.5", "invalid type: floating point `2.5`, expected i32"}};
  if (a.kind == "number" || a.kind == "optionalNumber") return {{"\"1\"", "invalid type: string \"1\", expected f64"}};
  if (a.kind == "boolean" || a.kind == "optionalBoolean") return {{"1", "invalid type: integer `1`, expected a boolean"}};
  // The first case fails at the container, the second at an element: [1, 2.5] gets past 1 and is
  // refused at 2.5, in the words used for a single integer.
  if (a.kind == "integerArray")
    return {{"{}", "invalid type: map, expected a sequence"}, {"[1, 2.5]", "invalid type: floating point `2.5`, expected i64"}};
  if (a.kind == "textArray") return {{"[\"a\", 1]", "invalid type: integer `1`, expected a string"}};
  // A byte is a whole number from 0 to 255. 256 and -1 have the right type and so are invalid
  // values, while 1.5 is an invalid type.
  if (a.kind == "bytes")
    return {{"[1, 256]", "invalid value: integer `256`, expected u8"},
            {"[-1]", "invalid value: integer `-1`, expected u8"},
            {"[1.5]", "invalid type: floating point `1.5`, expected u8"},
            {"\"abc\"", "invalid type: string \"abc\", expected a sequence"}};
  if (a.kind == "record" || a.kind == "optionalRecord")
    return {{"\"x\"", "invalid type: string \"x\", expected struct " + a.record}};
  // A value that is not an array is refused without naming the record; the record's name appears
  // once an element is the wrong type.
  if (a.kind == "recordArray" || a.kind == "optionalRecordArray")
    return {{"5", "invalid type: integer `5`, expected a sequence"},
            {"[7]", "invalid type: integer `7`, expected struct " + a.record}};
  // A kind added to the table without wrong values fails the test here instead of being skipped
  // unnoticed. The empty list then gives the caller nothing to loop over.
  ADD_FAILURE() << "kind without cases: " << a.kind;
  return {};
}

// The order of the members matters. They are built from top to bottom: the directory, the variable
// that names it, the state, then the caller, which is given a pointer to that state. Destruction
// runs the other way, so the caller and the state are gone before data_env_ and data_dir_ are.
class Conformance : public ::testing::Test {
 protected:
  // Bound bodies run here, never in the user's own data directory.
  testing::TempDir data_dir_;
  // Set before state_ is constructed, so code that reads the variable from then on finds the
  // temporary directory.
  testing::ScopedEnv data_env_{"QUILLORA_DATA_DIR", data_dir_.path().c_str()};
  state::AppState state_;
  testing::CommandCaller commands_{&state_};

  Answer call(const CommandSpec& c, const std::string& payload) { return commands_.call(c.name, payload); }
};

TEST_F(Conformance, MissingRequiredArgumentGivesTheExactFrame) {
  for (const auto& c : command_table()) {
    // Optional arguments ahead of the first required one are passed over, since leaving them out
    // is no error. The pointer stays null when the command requires nothing.
    const ArgInfo* first_required = nullptr;
    for (const auto& a : c.args) {
      if (a.kind.rfind("optional", 0) != 0) {
        first_required = &a;
        break;
      }
    }
    // An empty object, null, an array and an object with unrelated keys must lead to the same
    // error. For get_account each of them reports the missing key id.
    for (const char* payload : {"{}", "null", "[]", "{\"state\": 1, \"other\": 2}"}) {
      Answer ans = call(c, payload);
      if (first_required) {
        ASSERT_FALSE(ans.ok) << c.name;
        EXPECT_EQ(ans.error(), "invalid args `" + std::string(first_required->key) + "` for command `" +
                                   std::string(c.name) + "`: command " + std::string(c.name) +
                                   " missing required key " + std::string(first_required->key))
            << payload;
      } else {
        // Every argument optional: the call reaches the body.
        EXPECT_EQ(ans.error().rfind("invalid args", 0), std::string::npos) << c.name << " " << ans.error();
      }
    }
  }
}

TEST_F(Conformance, WrongTypeForEachKindNamesTheArgument) {
  std::set<std::string> kinds_seen;
  for (const auto& c : command_table()) {
    // Tests one argument at a time. For keys a (boolean) and n (integer32), the turn of a sends
    // {"a":1,"n":{"bad":1}}, and the turn of n sends {"a":true,"n":2147483648}.
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      std::string prefix = "{";
      bool fillable = true;
      for (std::size_t j = 0; j < i; ++j) {
        std::string v = valid_value(c.args[j]);
        // An empty sample means there is no generic value, as for a record. The arguments behind
        // such a one are skipped, because the call would already fail at the record.
        if (v.empty()) fillable = false;
        prefix += "\"" + std::string(c.args[j].key) + "\":" + v + ",";
      }
      if (!fillable) continue;
      for (const auto& wc : wrong_values(c.args[i])) {
        kinds_seen.insert(c.args[i].kind);
        // Later arguments are wrong too: only the first failure is reported.
        std::string payload = prefix + "\"" + std::string(c.args[i].key) + "\":" + wc.value;
        for (std::size_t j = i + 1; j < c.args.size(); ++j) payload += ",\"" + std::string(c.args[j].key) + "\":{\"bad\":1}";
        payload += "}";
        Answer ans = call(c, payload);
        ASSERT_FALSE(ans.ok);
        EXPECT_EQ(ans.error(), "invalid args `" + std::string(c.args[i].key) + "` for command `" + std::string(c.name) +
                                   "`: " + wc.detail)
            << payload;
      }
    }
  }
  // Guards against the loops passing without testing much: a kind is noted when a wrong value for
  // it is about to be sent, so skipped arguments do not count toward the 16.
  EXPECT_EQ(kinds_seen.size(), 16u);
}

TEST_F(Conformance, AbsentOrNullOptionalArgumentReachesTheBody) {
  // The body then needs the ledger, so its answer shows the call got past decoding.
  EXPECT_EQ(call(*find_command("search_payees"), "{\"query\": \"\"}").error(),
            "Not initialized: Database not open");
  // An explicit null must give the same answer as leaving limit out. If null were decoded as a
  // plain integer, the error would name limit instead.
  EXPECT_EQ(call(*find_command("search_payees"), "{\"query\": \"\", \"limit\": null}").error(),
            "Not initialized: Database not open");
}

// Two layers refuse a bad retention. 0 and -4 fit an i32, so they decode and then fail validation.
// 3000000000 is above 2147483647, so decoding fails first and the answer carries the argument
// frame.
TEST_F(Conformance, RetentionBelowOneIsRefusedBeforeTheBody) {
  const CommandSpec& c = *find_command("update_auto_backup_settings");
  EXPECT_EQ(call(c, "{\"enabled\": true, \"retention\": 0}").error(), "Validation error: Retention must be at least 1");
  EXPECT_EQ(call(c, "{\"enabled\": true, \"retention\": -4}").error(), "Validation error: Retention must be at least 1");
  EXPECT_EQ(call(c, "{\"enabled\": true, \"retention\": 3000000000}").error(),
            "invalid args `retention` for command `update_auto_backup_settings`: invalid value: integer `3000000000`, "
            "expected i32");
}

// One command of each group: its span names its ids, dates, flags and
// counts, and nothing the person typed (names, payees, paths, symbols), even
// when the ledger is closed and the command fails.
TEST(CommandSpans, CarryTheCommandsScalarFields) {
  // Span keys are the snake_case form of the argument keys: transactionId becomes transaction_id.
  // An array is shown by its length, so ids [1,2,3] gives n_ids=3. A null account reads none. Text
  // in dateFrom that is not a date reads invalid, which keeps what was typed out of the log.
  static const struct {
    const char* name;
    const char* args;
    const char* span;
  } cases[] = {
      {"get_account", R"({"id":3})", "get_account{id=3}"},
      {"rename_account_group", R"({"id":4,"name":"Secret Name"})", "rename_account_group{id=4}"},
      {"get_category", R"({"id":5})", "get_category{id=5}"},
      {"bulk_set_status", R"({"ids":[1,2,3],"status":"cleared"})", "bulk_set_status{n_ids=3}"},
      {"set_transaction_splits", R"({"transactionId":7,"splits":[]})", "set_transaction_splits{transaction_id=7}"},
      {"convert_to_transfer", R"({"transactionId":8,"targetAccountId":9})",
       "convert_to_transfer{transaction_id=8 target_account_id=9}"},
      {"next_check_number", R"({"accountId":1})", "next_check_number{account_id=1}"},
      {"import_transfer", R"({"bytes":[123,125]})", "import_transfer{n_bytes=2}"},
      {"export_txf", R"({"from":"2024-01-01","to":"2024-12-31","path":"/tmp/out.txf"})",
       "export_txf{from=2024-01-01 to=2024-12-31}"},
      {"skip_occurrence", R"({"recurringBillId":1,"occurrenceDate":"2025-01-01"})",
       "skip_occurrence{recurring_bill_id=1 occurrence_date=2025-01-01}"},
      {"dismiss_recurring_suggestion", R"({"accountId":2,"payee":"Secret Name"})",
       "dismiss_recurring_suggestion{account_id=2}"},
      {"list_upcoming_occurrences", R"({"accountId":null,"windowStart":"2025-01-01","windowEnd":"2025-01-31"})",
       "list_upcoming_occurrences{account_id=none window_start=2025-01-01 window_end=2025-01-31}"},
      {"auto_fill_budgets", R"({"targetMonth":"2025-04","lookbackMonths":3})",
       "auto_fill_budgets{target_month=2025-04 lookback_months=3}"},
      {"delete_savings_goal", R"({"id":9})", "delete_savings_goal{id=9}"},
      {"get_loan_schedule", R"({"accountId":4})", "get_loan_schedule{account_id=4}"},
      {"net_worth_summary", R"({"dateFrom":"Secret Name","dateTo":"2025-01-31"})",
       "net_worth_summary{date_from=invalid date_to=2025-01-31}"},
      {"list_holdings", R"({"accountId":5})", "list_holdings{account_id=5}"},
      {"get_position_detail", R"({"accountId":5,"symbol":"SECRET"})", "get_position_detail{account_id=5}"},
      {"set_quote_auto_refresh", R"({"enabled":true})", "set_quote_auto_refresh{enabled=true}"},
      {"get_bank_connection", R"({"id":6})", "get_bank_connection{id=6}"},
      {"accept_match", R"({"importedId":1,"localId":2})", "accept_match{imported_id=1 local_id=2}"},
      {"delete_payee_rule", R"({"id":3})", "delete_payee_rule{id=3}"},
  };
  // Capture starts before the commands run, and a failed start ends the test at once: with no
  // lines captured, the search for leaked text would pass without proving anything.
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  // The answers do not matter here. A command that fails on the closed ledger still opens and
  // closes its span, and that is what gets logged.
  for (const auto& c : cases) (void)commands.call(c.name, c.args);
  log.stop();
  const std::vector<std::string> lines = log.file_lines();
  for (const auto& c : cases) {
    // The closing brace and colon are part of the search text, so an extra field fails: a span
    // get_account{id=3 name=x} does not contain "get_account{id=3}: ".
    const std::string close = std::string(" INFO ") + c.span + ": ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(close) != std::string::npos && l.find("close time.busy=") != std::string::npos;
    })) << c.span;
  }
  // Goes over the whole captured log, not just the span lines. The search is case-sensitive, so
  // the two spellings used in the cases need a check each.
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("Secret"), std::string::npos) << l;
    EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
  }
}

TEST(Dispatch, UnknownNamesAreLeftUnanswered) {
  state::AppState st;
  platform::TaskRuntime rt;
  Dispatcher d(&st, &rt);
  for (const char* n : {"GET_APP_STATUS", "get_app_status ", "get_app_statu", ""}) {
    // Declared before call, so it outlives the resolver that writes to it by reference.
    bool delivered = false;
    platform::Call call;
    call.name = n;
    call.resolver = platform::Resolver([&](bool, std::string) { delivered = true; });
    // False tells the host that the name was not taken. The resolver has to stay unused in that
    // case, or the call would be answered twice.
    EXPECT_FALSE(d.dispatch(std::move(call))) << n;
    EXPECT_FALSE(delivered) << n;  // the host answers "not found" itself
  }
  EXPECT_EQ(platform::command_not_found_message("get_app_statu"), "Command get_app_statu not found");
}

TEST(Dispatch, MissingStateIsReportedAfterTheArguments) {
  // The null pointer plays a host that registered no state. Arguments are decoded first, so
  // get_account without an id reports the key, and the state is reported once the id is valid.
  testing::CommandCaller stateless(nullptr);
  EXPECT_EQ(stateless.call("get_account", "{}").error(),
            "invalid args `id` for command `get_account`: command get_account missing required key id");
  EXPECT_EQ(stateless.call("get_account", "{\"id\": 3}").error(),
            "state `state` for command `get_account` was never registered with the host");
  // Commands without the state never look it up.
  EXPECT_EQ(stateless.call("update_auto_backup_settings", "{\"enabled\": true, \"retention\": 0}").error(),
            "Validation error: Retention must be at least 1");
}

TEST(Dispatch, RawBytesPayloadHoldsNoKeys) {
  state::AppState st;
  testing::DeferredRuntime rt;
  Dispatcher d(&st, &rt);
  for (const char* name : {"bulk_set_status", "generate_recovery_key"}) {
    auto pc = make_call(name, "null");
    // Set after make_call has built the payload from null. The flag alone changes the error from a
    // missing key to a bytes payload that cannot hold keys.
    pc.call.payload.raw_bytes = true;
    auto fut = std::move(pc.future);
    // Both commands are synchronous, so the answer is there when dispatch returns. An asynchronous
    // name would need run_all first, or the get below would wait forever.
    d.dispatch(std::move(pc.call));
    const std::string key = std::string(name) == "bulk_set_status" ? "ids" : "password";
    EXPECT_EQ(fut.get().error(), "invalid args `" + key + "` for command `" + name + "`: command " + name +
                                     " expected a value for key " + key + " but the IPC call used a bytes payload");
  }
}

TEST(Dispatch, AsyncCommandsRunAfterDispatchReturns) {
  state::AppState st;
  testing::DeferredRuntime rt;
  Dispatcher d(&st, &rt);
  // The id is a string on purpose of the check at the end: decoding refuses it, so the outcome
  // does not depend on a bank or an open ledger.
  auto async_call = make_call("sync_bank_connection", "{\"connectionId\": \"5\"}");
  auto async_answer = std::move(async_call.future);
  EXPECT_TRUE(d.dispatch(std::move(async_call.call)));
  EXPECT_EQ(rt.queued(), 1u);
  // Waiting zero seconds polls without blocking. Not even the decoding error has been delivered
  // yet, so the answer depends on the queued task.
  EXPECT_EQ(async_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // nothing ran yet

  // A later synchronous call is answered first.
  auto sync_call = make_call("get_account", "{\"id\": 1}");
  auto sync_answer = std::move(sync_call.future);
  d.dispatch(std::move(sync_call.call));
  EXPECT_EQ(sync_answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(async_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The queued task runs here; without this call the get below would block forever.
  rt.run_all();
  EXPECT_EQ(async_answer.get().error(),
            "invalid args `connectionId` for command `sync_bank_connection`: invalid type: string \"5\", expected i64");
}

TEST(Dispatch, RelinkDecodesConnectionIdsFirst) {
  state::AppState st;
  testing::DeferredRuntime rt;
  Dispatcher d(&st, &rt);
  // With no keys sent, the error names the first required argument that is looked for, which fixes
  // connectionIds in that place.
  auto pc = make_call("relink_simplefin_connections", "{}");
  auto fut = std::move(pc.future);
  d.dispatch(std::move(pc.call));
  rt.run_all();
  EXPECT_EQ(fut.get().error(),
            "invalid args `connectionIds` for command `relink_simplefin_connections`: command "
            "relink_simplefin_connections missing required key connectionIds");
}

TEST(Dispatch, AsyncTasksRunConcurrentlyOnTheRealRuntime) {
  state::AppState st;
  platform::TaskRuntime rt;
  Dispatcher d(&st, &rt);
  // The futures are gathered first and waited on after the loop, so several tasks can be in flight
  // together. Calling get inside the loop would run them one by one.
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 20; ++i) {
    auto pc = make_call("submit_feedback", "{\"kind\": \"bug\", \"message\": \"m\"}");
    answers.push_back(std::move(pc.future));
    EXPECT_TRUE(d.dispatch(std::move(pc.call)));
  }
  for (auto& a : answers) EXPECT_EQ(a.get().error(), "Validation error: Unknown feedback kind.");
  // An answer can arrive before its task has fully returned, so the runtime is drained before the
  // dispatcher and the state go out of scope.
  rt.wait_idle();
}

}  // namespace
}  // namespace quillora::commands
