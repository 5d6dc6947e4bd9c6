// The transfer file's reader: documents that decode (object and array forms,
// defaults, unknown keys) and bad documents refused with their exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/export/transfer_file/transfer_json.h"
#include "services/export/transfer_file/transfer_reader.h"

namespace quillora::services::transfer_file {
namespace {

// The display form puts the kind of error first and the reader's lead-in after it, so a case
// states only the detail and the position that follow.
const std::string kPrefix = "Parse error: Not a valid Quillora transfer file: ";

// Turns both outcomes into one string, so a document that decodes when it should be refused shows
// up as a plain mismatch and error() is not touched on a success. The success word cannot pass for
// a refusal, because the expected refusals start with the prefix above.
std::string error_of(const std::string& text) {
  auto r = decode_transfer_file(text);
  return r.ok() ? std::string("decoded") : r.error().display();
}

// Supplies the format and version, so a case built on it fails for its own reason and not for a
// missing field. The opening is 42 characters long, so rest starts at column 43, and rest has to
// bring the closing brace. In "x":tru} that brace is character 8 of rest, hence the expected
// column 50.
std::string head(const std::string& rest) { return R"({"format":"quillora-transfer","version":1,)" + rest; }

// Several number cases sit just past a type's limit: 4294967296 is one more than a u32 holds and
// 9223372036854775808 one more than an i64 holds. A whole number written with a point or an
// exponent still counts as floating point, so 1e0 is reported as `1.0`, and -0 is reported as
// `-0.0`.
TEST(TransferReader, RefusesBadFilesWithTheirTextAndPosition) {
  struct Case {
    std::string text;
    std::string error;  // after the prefix
  };
  // The object itself is one level, so 126 arrays inside it make 127 levels, which decode, while
  // 127 arrays make 128, which do not. The arrays sit under an unknown key, so the limit also has
  // to hold for values that are skipped. The text before the first bracket is 30 characters long,
  // which puts the 127th bracket at column 157.
  const std::string deep_ok = R"({"format":"f","version":1,"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  const std::string too_deep = R"({"format":"f","version":1,"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // A missing field is reported where its object closes: {"format":"a"} has 14 characters, so
  // version is missed at column 14. In array form the length named is the position of the first
  // required element that is absent, not the number given. The category [1,"n"] has two elements,
  // but its third may be left out, so the complaint is about length 3. An array with one element
  // too many is refused as trailing characters at the extra element.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct TransferFile at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected struct TransferFile at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct TransferFile at line 1 column 3"},
      {"{}", "missing field `format` at line 1 column 2"},
      {R"({"Format":"quillora-transfer","version":1})", "missing field `format` at line 1 column 42"},
      {R"({"format":"a"})", "missing field `version` at line 1 column 14"},
      {R"({"format":"a","format":"a","version":1})", "duplicate field `format` at line 1 column 22"},
      {R"({"format":"a","version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {R"({"format":"a","version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 26"},
      {R"({"format":"a","version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 27"},
      {R"({"format":"a","version":1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 27"},
      {R"({"format":"a","version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 27"},
      {R"({"format":"a","version":1,"source":null})", "invalid type: null, expected a string at line 1 column 39"},
      {R"({"format":"a","version":1,"accounts":null})", "invalid type: null, expected a sequence at line 1 column 41"},
      {R"({"format":"a","version":1,"accounts":{}})", "invalid type: map, expected a sequence at line 1 column 38"},
      {R"({"format":"a","version":1,"accounts":[null]})",
       "invalid type: null, expected struct TAccount at line 1 column 42"},
      {"[]", "invalid length 0, expected struct TransferFile with 19 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct TransferFile with 19 elements at line 1 column 5"},
      {R"(["a",1,"",[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[]])", "trailing characters at line 1 column 59"},
      {R"(["a",1,])", "trailing comma at line 1 column 8"},
      {R"({"format":"a","version":1,})", "trailing comma at line 1 column 27"},
      {R"({"format":"a","version":1} x)", "trailing characters at line 1 column 28"},
      {R"({"format":"a","version":1}{})", "trailing characters at line 1 column 27"},
      {"{\"format\":\"a\",\n\"version\":1,\n\"accounts\":[{\"id\":1,\"name\":\"n\"}]}",
       "missing field `accountType` at line 3 column 31"},
      {head(R"("accounts":[{"name":"n","accountType":"x"}]})"), "missing field `id` at line 1 column 84"},
      {head(R"("accounts":[{"id":9223372036854775808,"name":"n","accountType":"x"}]})"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 79"},
      {head(R"("accounts":[{"id":7.0,"name":"n","accountType":"x"}]})"),
       "invalid type: floating point `7.0`, expected i64 at line 1 column 63"},
      {head(R"("accounts":[{"id":7e0,"name":"n","accountType":"x"}]})"),
       "invalid type: floating point `7.0`, expected i64 at line 1 column 63"},
      {head(R"("accounts":[{"id":-0,"name":"n","accountType":"x"}]})"),
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 62"},
      {head(R"("accounts":[{"id":1,"name":"n","accountType":"x","costBasisMethod":null}]})"),
       "invalid type: null, expected a string at line 1 column 113"},
      {head(R"("accounts":[{"id":1,"name":"n","accountType":"x","isActive":1}]})"),
       "invalid type: integer `1`, expected a boolean at line 1 column 103"},
      {head(R"("accounts":[{"id":1,"id":1}]})"), "duplicate field `id` at line 1 column 66"},
      {head(R"("accounts":[[1,"n"]]})"), "invalid length 2, expected struct TAccount with 11 elements at line 1 column 61"},
      {head(R"("categories":[[1,"n"]]})"),
       "invalid length 3, expected struct TCategory with 9 elements at line 1 column 63"},
      {head(R"("transactions":[[1,2,"d","p"]]})"),
       "invalid length 6, expected struct TTxn with 16 elements at line 1 column 71"},
      {head(R"("recurringBills":[[1,2,"p"]]})"),
       "invalid length 5, expected struct TBill with 19 elements at line 1 column 69"},
      {head(R"("investmentTransactions":[[1,"d","buy"]]})"),
       "invalid length 3, expected struct TInvTxn with 10 elements at line 1 column 81"},
      {head(R"("holdings":[[1,"S",null,0,null,0,null,"manual",null,5]]})"),
       "trailing characters at line 1 column 95"},
      {head(R"("holdings":[[1,"S",]]})"), "trailing comma at line 1 column 62"},
      {head(R"("budgets":[{"categoryId":1,"month":"m","amount":1e400}]})"),
       "number out of range at line 1 column 95"},
      {head(R"("source":"a\qb"})"), "invalid escape at line 1 column 55"},
      {head("\"source\":\"a\x01\"}"), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 54"},
      {head(R"("source":"a)"), "EOF while parsing a string at line 1 column 53"},
      {head(R"("x":tru})"), "expected ident at line 1 column 50"},
      {head(R"("x":01})"), "invalid number at line 1 column 48"},
      {head(R"("x":[1,2)"), "EOF while parsing a list at line 1 column 50"},
      {head(R"("x":{"a":1)"), "EOF while parsing an object at line 1 column 52"},
      {head(R"("x":{1:2}})"), "key must be a string at line 1 column 48"},
      {head(R"("x":[1 2]})"), "expected `,` or `]` at line 1 column 50"},
      {too_deep, "recursion limit exceeded at line 1 column 157"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed text
  // tells which document failed.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), kPrefix + c.error) << c.text;
  EXPECT_EQ(error_of(deep_ok), "decoded");
}

// Keys may come in a different order, and an unknown key may appear twice, as x does here. Keys
// match by exact case, so "AccountType":1 is an unknown key whose number does not clash with the
// string in accountType. Version 0 decodes as well: the reader hands the version over without
// holding it to kVersion.
TEST(TransferReader, DecodesDefaultsArraysAndUnknownKeys) {
  auto r = decode_transfer_file(
      R"( {"x":{"y":[1,{"z":null}]},"x":2,"version":0,"format":"quillora-transfer","accounts":[)"
      R"({"id":1,"name":"A","accountType":"checking","currentBalance":5,"AccountType":1},[2,"B","loan"],)"
      R"([3,"C","savings",null,null,500,false,7,"average"]],"categories":[[4,"Food",null,"expense"]],)"
      R"("transactionSplits":[[1,null,12]],"holdings":[[1,"S"]],"recurringBills":[{"id":1,"accountId":1,)"
      R"("payee":"p","amount":-1,"frequency":"monthly","startDate":"s","nextDueDate":"n"}],)"
      R"("payeeRules":[{"matchPattern":"a","matchType":"contains","canonicalPayee":"A"}]}
)");
  // The checks below read the value and index into its lists, so a failed decode has to end the
  // test here.
  ASSERT_TRUE(r.ok()) << r.error().display();
  const TransferFile& f = r.value();
  EXPECT_EQ(f.version, 0u);
  EXPECT_EQ(f.source, "");
  ASSERT_EQ(f.accounts.size(), 3u);
  EXPECT_EQ(f.accounts[0].account_type, "checking");
  // The first account leaves out isActive and costBasisMethod, so these two checks see the
  // defaults, not values from the text.
  EXPECT_TRUE(f.accounts[0].is_active);
  EXPECT_EQ(f.accounts[0].cost_basis_method, "fifo");
  EXPECT_FALSE(f.accounts[1].credit_limit);
  // The third account is an array of nine of the eleven elements. Position decides the field: the
  // sixth is the credit limit, with the integer 500 read as a double, and the seventh to ninth are
  // the active flag, the sort order and the cost basis method. The elements past the end take
  // their defaults, as auto_add_imports shows.
  EXPECT_EQ(f.accounts[2].credit_limit, 500.0);
  EXPECT_FALSE(f.accounts[2].is_active);
  EXPECT_EQ(f.accounts[2].sort_order, 7);
  EXPECT_EQ(f.accounts[2].cost_basis_method, "average");
  EXPECT_FALSE(f.accounts[2].auto_add_imports);
  EXPECT_TRUE(f.categories[0].is_active);
  EXPECT_EQ(f.transaction_splits[0].amount, 12.0);
  EXPECT_EQ(f.holdings[0].source, "manual");
  EXPECT_EQ(f.recurring_bills[0].interval_count, 1);
  EXPECT_EQ(f.recurring_bills[0].remind_days_ahead, 3);
  EXPECT_TRUE(f.recurring_bills[0].is_active);
  EXPECT_TRUE(f.payee_rules[0].is_auto);
}

// The comparison is made on encoded text, not on the records. That also catches a lost sign on
// -0.0, which compares equal to 0.0 as a double.
TEST(TransferReader, ReadsBackWhatTheWriterWrites) {
  TransferFile f;
  f.format = kFormat;
  f.version = kVersion;
  f.source = "desktop";
  // The values are given by position, so they must follow the order in which TAccount declares its
  // members. They mix an accented letter, quotes, a line break, a backslash, an empty optional, a
  // very small number and a negative order.
  f.accounts.push_back({1, "Caf\xC3\xA9 \"A\"\n", "checking", std::nullopt, "\\x", 1e-6, false, -3, "fifo", true, 9});
  f.transactions.push_back({});
  f.transactions[0].amount = -0.0;
  // The reader refuses raw control characters inside a string, so these read back only if the
  // writer escapes them.
  f.transactions[0].memo = std::string("\x01\x1F\t");
  f.holdings.push_back({});
  f.holdings[0].price = 90'000'000'000'000.0;  // the largest figure a file may hold
  f.balance_snapshots.push_back({1, "2024-01-01", 12});
  const std::string text = encode_transfer_file(f);
  auto back = decode_transfer_file(text);
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(encode_transfer_file(back.value()), text);
  // Escapes spelled another way read the same.
  auto escaped = decode_transfer_file(R"({"format":"quillora-transfer","version":1,"source":"\u00e9\ud83d\ude00\/"})");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped.value().source, "\xC3\xA9\xF0\x9F\x98\x80/");
  EXPECT_EQ(error_of(R"({"format":"f","version":1,"source":"\ud83d"})"),
            kPrefix + "lone leading surrogate in hex escape at line 1 column 43");
}

// The outline checks a document as decoding does, and its lists read again
// give the records decoding gives.
TEST(TransferReader, OutlineRefusesAsDecodingDoesAndReadsTheSameRecords) {
  // Several entries begin well and go bad late: in a second record, in a repeated list or after
  // the closing brace. An outline that checked only the start of a list would let them through.
  // The amount 1e300 fits in a double, unlike 1e400 above, yet it has to be refused too.
  const std::vector<std::string> bad = {
      "",
      "[]",
      R"({"format":"a"})",
      head(R"("accounts":[[1,"A","checking"],[2,"B"]]})"),
      head(R"("transactions":[{"id":1,"accountId":1,"date":"d","payee":"p","amount":1e300,"status":"s","source":"s"}]})"),
      head(R"("budgets":[[1,"2024-01",5]],"budgets":[]})"),
      head(R"("holdings":[[1,"S"],null]})"),
      head(R"("payeeRules":[]} x)"),
  };
  for (const std::string& text : bad) {
    auto outline = outline_transfer_file(text);
    ASSERT_FALSE(outline.ok()) << text;
    // The expected text comes from decoding, so this proves only that the two agree; the wording
    // itself is pinned by the table in the first test.
    EXPECT_EQ(outline.error().display(), error_of(text)) << text;
  }

  const std::string text =
      R"({"x":[1],"version":1,"format":"quillora-transfer","accounts":[[2,"B","loan"],{"id":1,"name":"A",)"
      R"("accountType":"checking","creditLimit":5}],"transactionSplits":[[1,null,12],[1,3,-4.5,"m",2]],)"
      R"("balanceSnapshots":[]})";
  auto outline = outline_transfer_file(text);
  ASSERT_TRUE(outline.ok()) << outline.error().display();
  EXPECT_EQ(outline->accounts.size(), 2u);
  EXPECT_EQ(outline->transaction_splits.size(), 2u);
  EXPECT_EQ(outline->balance_snapshots.size(), 0u);
  // An absent list is told from an empty one by its position: balanceSnapshots is written as []
  // and has size 0, while holdings is not in the text and has npos.
  EXPECT_EQ(outline->holdings.at, std::string_view::npos);
  TransferFile again;
  again.format = outline->format;
  again.version = outline->version;
  // Builds a visitor that appends to the given list. It holds the list by reference, so the list
  // has to outlive the walk, and its generic parameter lets the same helper serve each record
  // type.
  auto keep = [](auto& list) {
    return [&list](auto& record) -> Result<void> {
      list.push_back(record);
      return {};
    };
  };
  // The walk takes the text again along with the outline's entry, so it must be the same text that
  // was outlined. The holdings list is absent, and walking it has to succeed without adding a
  // record.
  ASSERT_TRUE(each_record<TAccount>(text, outline->accounts, keep(again.accounts)).ok());
  ASSERT_TRUE(each_record<TSplit>(text, outline->transaction_splits, keep(again.transaction_splits)).ok());
  ASSERT_TRUE(each_record<THolding>(text, outline->holdings, keep(again.holdings)).ok());
  EXPECT_EQ(encode_transfer_file(again), encode_transfer_file(decode_transfer_file(text).value()));

  // A visitor's error ends the walk there.
  int seen = 0;
  auto stopped = each_record<TAccount>(text, outline->accounts, [&](TAccount&) -> Result<void> {
    ++seen;
    return AppError::validation("stop");
  });
  // The visitor's own error comes back unchanged, without the reader's prefix. The list has two
  // accounts, so a count of one shows that the second was not visited.
  EXPECT_EQ(stopped.error().display(), "Validation error: stop");
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace quillora::services::transfer_file
