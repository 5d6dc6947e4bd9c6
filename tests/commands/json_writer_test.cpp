/*
 * Pins the exact text that to_json_text returns, character for character, so a change in number
 * format, escaping, key order or null handling fails here. The cases climb from scalars and
 * strings to records, then to lists and maps of them. Records of two kinds go through the same
 * call: local structs that describe themselves through a fields template, and structs from the
 * services and the app state. No ledger or dispatcher takes part, and the tests share no state, so
 * they can run in any order.
 */
#include "commands/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "services/app/backup/backup.h"
#include "services/planning/projections/projections.h"
#include "services/planning/recurring/recurring.h"
#include "state/app_state.h"

namespace quillora::commands {
namespace {

using services::projections::WhatsLeft;
using services::recurring::BatchEnterResult;

TEST(JsonWriter, ScalarForms) {
  EXPECT_EQ(to_json_text(Unit{}), "null");
  EXPECT_EQ(to_json_text(std::int64_t{-42}), "-42");
  // The lowest 64-bit value has no positive counterpart, so a writer that negates first and then
  // prints digits would overflow here.
  EXPECT_EQ(to_json_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(to_json_text(0.1), "0.1");
  // A whole double is written without a fraction, so 100.0 and the integer 100 give the same text.
  EXPECT_EQ(to_json_text(100.0), "100");
  EXPECT_EQ(to_json_text(1.0 / 3.0), "0.3333333333333333");
  // JSON has no form for NaN or infinity, so both become null and a reader can't tell them from an
  // absent value.
  EXPECT_EQ(to_json_text(std::nan("")), "null");
  EXPECT_EQ(to_json_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(to_json_text(std::optional<std::string>()), "null");
  EXPECT_EQ(to_json_text(std::vector<std::int64_t>{}), "[]");
  // Bytes are written as an array of numbers, 0 to 255, and not as a string.
  EXPECT_EQ(to_json_text(Bytes{0, 255}), "[0,255]");
  EXPECT_EQ(to_json_text(std::string("a\"b\\c\n\x01")), "\"a\\\"b\\\\c\\n\\u0001\"");
}

TEST(JsonWriter, InvalidUtf8IsReplacedNotFatal) {
  // The byte E9 opens a multi-byte UTF-8 sequence that never continues, so that one byte becomes
  // U+FFFD, written as EF BF BD, and the text before it is kept.
  EXPECT_EQ(to_json_text(std::string("caf\xE9")), "\"caf\xEF\xBF\xBD\"");
  EXPECT_EQ(to_json_text(std::string("\xC3\xA9")), "\"\xC3\xA9\"");              // valid é kept
  // A surrogate encoded in three bytes is not valid UTF-8. Each byte is replaced on its own, so
  // three bad bytes give three replacement characters and not one.
  EXPECT_EQ(to_json_text(std::string("\xED\xA0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // surrogate
}

struct Inner {
  std::string label;
  template <class V> void fields(V& v) { v.required("label", label); }
};

// Covers the four ways a field can be declared: required, optional, tri and defaulted. The calls
// in fields set both the key names and their order in the output, whatever the order of the
// members.
struct Described {
  std::int64_t id = 0;
  std::optional<std::string> memo;
  db::Tri<double> amount;
  std::vector<Inner> parts;
  std::optional<Inner> first;
  bool flag = false;
  template <class V> void fields(V& v) {
    v.required("id", id);
    // Even with kMayOmit an empty memo is written as null, as the first expectation below shows,
    // so the key stays in the output.
    v.optional("memo", memo, db::Trail::kMayOmit);
    v.tri("amount", amount);
    v.defaulted("parts", parts);
    v.optional("first", first);
    v.required("flag", flag);
  }
};

TEST(JsonWriter, DescribedRecordsWriteEveryFieldInOrder) {
  Described d;
  EXPECT_EQ(to_json_text(d), R"({"id":0,"memo":null,"amount":null,"parts":[],"first":null,"flag":false})");
  d.id = 7;
  d.memo = "caf\xE9";
  // A Tri built with true and NaN gives null, the same text as the default Tri above. The 2.5
  // further down shows that an ordinary number does get through.
  d.amount = db::Tri<double>{true, std::nan("")};
  d.parts = {{"a"}, {"b"}};
  d.first = Inner{"z"};
  d.flag = true;
  EXPECT_EQ(to_json_text(d), "{\"id\":7,\"memo\":\"caf\xEF\xBF\xBD\",\"amount\":null,"
                             "\"parts\":[{\"label\":\"a\"},{\"label\":\"b\"}],\"first\":{\"label\":\"z\"},\"flag\":true}");
  d.amount = db::Tri<double>{true, 2.5};
  EXPECT_NE(to_json_text(d).find(R"("amount":2.5,)"), std::string::npos);
}

TEST(JsonWriter, RecordsKeepKeyOrderAndNulls) {
  WhatsLeft w;
  w.account_id = 3;
  // The NaN balance has to come out as null inside a record too, while the untouched totals stay 0
  // and the unset date is null.
  w.current_balance = std::nan("");
  w.amount_left = 12.5;
  EXPECT_EQ(to_json_text(w),
            R"({"accountId":3,"currentBalance":null,"upcomingBillsTotal":0,"budgetSpendBeforeIncome":0,)"
            R"("nextIncomeDate":null,"amountLeft":12.5})");
  EXPECT_EQ(to_json_text(state::AutoEnterReport{}), R"({"entered":[],"held":[]})");
  state::AutoEnterReport report;
  report.entered.push_back({1, 2, "2026-01-02", "Rent", -12.5});
  report.held.push_back({3, "Gym", "Amount changed"});
  EXPECT_EQ(to_json_text(report),
            R"({"entered":[{"billId":1,"transactionId":2,"date":"2026-01-02","payee":"Rent","amount":-12.5}],)"
            R"("held":[{"billId":3,"payee":"Gym","reason":"Amount changed"}]})");
  BatchEnterResult b;
  b.entered = {4, 5};
  b.skipped = 1;
  EXPECT_EQ(to_json_text(b), R"({"entered":[4,5],"skipped":1})");
  // Two default records show that empty strings are written as "" and not null, and that the
  // separator falls between elements.
  std::vector<services::backup::BackupInfo> list(2);
  EXPECT_EQ(to_json_text(list),
            R"([{"fileName":"","fullPath":"","sizeBytes":0,"modified":""},{"fileName":"","fullPath":"","sizeBytes":0,"modified":""}])");
}

// Map keys come from data: those that are not plain short ASCII are quoted as strings are.
TEST(JsonWriter, KeysThatNeedQuotingAreQuotedAsStrings) {
  const std::string long_key(61, 'k');
  // The map sorts its keys, and the expected text is built by walking the same map, so the order
  // in this list doesn't matter. The 61-character key is plain ASCII and is here for its length
  // alone.
  const std::map<std::string, int> keys{{"", 1}, {"a\"b", 2}, {"caf\xC3\xA9", 3}, {"caf\xE9", 4}, {"t\tab", 5}, {long_key, 6}, {"plain", 7}};
  std::string expected = "{";
  // Keys are expected to read exactly as to_json_text writes the same string as a value, so the
  // broken byte in "caf\xE9" must be replaced in a key as well. The comma is added once the text
  // has grown past the opening brace.
  for (const auto& [k, v] : keys) expected += (expected.size() > 1 ? "," : "") + to_json_text(k) + ":" + std::to_string(v);
  EXPECT_EQ(to_json_text(keys), expected + "}");
  // An empty map comes first, so a separator wrongly carried from one map into the next would
  // show.
  EXPECT_EQ(to_json_text(std::vector<std::map<std::string, int>>{{}, {{"x", 1}, {"y", 2}}, {{"z\\", 3}}}),
            R"([{},{"x":1,"y":2},{"z\\":3}])");
}

}  // namespace
}  // namespace quillora::commands
