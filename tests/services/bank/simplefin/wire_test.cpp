/*
 * Feeds JSON text to parse_account_set and checks either the records that come back or the exact
 * wording and position of the error. Small helpers wrap a fragment in a minimal valid account and
 * then in a document, so a table row spells out just the part under test. Accepted and refused
 * inputs sit in separate tables, followed by a check of nesting depth. Expected line and column
 * numbers count every character the helpers emit, so the helper text and the tables must change
 * together.
 */
#include "services/bank/simplefin/wire.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_text.h"

namespace quillora::services::simplefin {
namespace {

using testing::error_text;

// The refusal table compares whole messages, so this text must match exactly, including the
// trailing space. Rows then hold only the part that varies.
constexpr const char* kPrefix = "Parse error: SimpleFIN JSON parse failed: ";

std::string account_with(const std::string& extra_members) {
  return R"({"id": "A1", "name": "Checking", "currency": "USD", "balance": "10.00", "balance-date": 1700000000,
             "org": {})" +
         extra_members + "}";
}
std::string doc_with_account(const std::string& account) { return R"({"accounts": [)" + account + "]}"; }
std::string doc_with_txn(const std::string& txn) {
  return doc_with_account(account_with(R"(, "transactions": [)" + txn + "]"));
}
std::string doc_with_holding(const std::string& holding) {
  return doc_with_account(account_with(R"(, "holdings": [)" + holding + "]"));
}

TEST(ParseAccountSet, ReadsAWholeDocument) {
  const std::string body = R"({
    "errors": ["Bank A: login needed", "Bank B \u00e9"],
    "accounts": [{
      "id": "ACT-1", "name": "Everyday", "currency": "USD", "balance": "-12.50",
      "available-balance": "100", "balance-date": 1709251200,
      "org": {"name": "First Bank", "domain": "fb.example", "sfin-url": "https://x", "created": 5},
      "transactions": [
        {"id": "T1", "posted": 1709200000, "amount": "-5.00", "description": "Coffee",
         "payee": "Cafe", "memo": " m ", "transacted_at": null, "pending": true,
         "extra": {"category": ["food", {"deep": [1, 2.5, null]}]}},
        ["T2", -86400, "1", "Refund"]
      ],
      "holdings": [{"id": "H1", "symbol": "vti", "description": null, "shares": "2", "market_value": "100",
                    "created": 1, "currency": "USD"}]
    }]
  })";
  auto r = parse_account_set(body);
  // The assertions on success and on sizes stop the test, since the lines after them read through
  // r and index into the vectors.
  ASSERT_TRUE(r.ok()) << error_text(r);
  ASSERT_EQ(2u, r->errors.size());
  // The escape for U+00E9 must come out as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ("Bank B \xC3\xA9", r->errors[1]);
  ASSERT_EQ(1u, r->accounts.size());
  const SimpleFinAccount& a = r->accounts[0];
  EXPECT_EQ("-12.50", a.balance);
  EXPECT_EQ(1709251200, a.balance_date);
  // With value_or an absent value becomes an empty string and fails the comparison, instead of
  // reading an empty optional.
  EXPECT_EQ("100", a.available_balance.value_or(""));
  EXPECT_EQ("First Bank", a.org.name.value_or(""));
  EXPECT_EQ("https://x", a.org.sfin_url.value_or(""));
  EXPECT_FALSE(a.org.url.has_value());
  ASSERT_EQ(2u, a.transactions.size());
  EXPECT_TRUE(a.transactions[0].pending);
  EXPECT_EQ(" m ", a.transactions[0].memo.value_or(""));
  // An explicit null gives the same empty optional as a member left out.
  EXPECT_FALSE(a.transactions[0].transacted_at.has_value());
  // The nested value is expected as JSON text with the spacing of the input, not as a parsed tree.
  EXPECT_EQ(R"({"category": ["food", {"deep": [1, 2.5, null]}]})", a.transactions[0].extra.value_or(""));
  EXPECT_EQ("T2", a.transactions[1].id);
  EXPECT_EQ(-86400, a.transactions[1].posted);
  // The four-element array stops before this member, so false is the default.
  EXPECT_FALSE(a.transactions[1].pending);
  EXPECT_FALSE(a.transactions[1].payee.has_value());
  EXPECT_FALSE(a.transactions[1].extra.has_value());
  ASSERT_EQ(1u, a.holdings.size());
  EXPECT_EQ("vti", a.holdings[0].symbol.value_or(""));
  EXPECT_FALSE(a.holdings[0].description.has_value());
  EXPECT_EQ("USD", a.holdings[0].currency.value_or(""));
}

TEST(ParseAccountSet, AcceptsTheLenientForms) {
  // Only the number of accounts is checked per row, not field values. The row with amount "x"
  // shows that amounts are taken as plain strings, with no check that they are numeric.
  struct Case {
    std::string body;
    std::size_t accounts;
  } cases[] = {
      {"{}", 0},
      {"[]", 0},
      {" \t\r\n{} \n", 0},
      {R"({"errors": ["a", "b"]})", 0},
      {R"([["e"], []])", 0},
      {doc_with_account(account_with("")), 1},
      {doc_with_account(account_with(R"(, "available-balance": null)")), 1},
      // A key differing in case is unknown; duplicates inside unknown values do not count.
      {doc_with_account(account_with(R"(, "Balance": 5, "x": {"a": 1, "a": 2})")), 1},
      // The array forms, with their trailing optional members left off.
      {R"({"accounts": [["A", "n", "USD", "1", 0, null, [null, null, null, null]]]})", 1},
      {R"({"accounts": [["A", "n", "USD", "1", 0, null, {}, [], []]]})", 1},
      {doc_with_txn(R"(["T", 1, "2", "d"])"), 1},
      {doc_with_txn(R"(["T", 1, "2", "d", null, null, null, false, null])"), 1},
      {doc_with_holding(R"(["H", null, null, "1", "2"])"), 1},
      {doc_with_holding(R"({"id": "H", "shares": "1", "market_value": "2"})"), 1},
      {doc_with_txn(R"({"id": "T", "posted": 1, "amount": "x", "description": "", "extra": null})"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = parse_account_set(c.body);
    // Stops at the first refused body, because the next line reads through r.
    ASSERT_TRUE(r.ok()) << error_text(r);
    EXPECT_EQ(c.accounts, r->accounts.size());
  }
}

TEST(ParseAccountSet, RefusesWithTheFirstFaultAndItsPosition) {
  struct Case {
    std::string body;
    // A wrong type or duplicate key is placed at the first character of the offending value or
    // key. A missing field or wrong array length is placed one column past the closing bracket:
    // the account without org fills columns 15 to 92, so its error is at 93. End of input is
    // likewise one past the last character. For posted, 9223372036854775808 is one above the i64
    // maximum, hence "invalid value", while 1.0 and 1e3 are the wrong type even though they are
    // whole numbers.
    std::string description;  // after the prefix
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"null", "invalid type: null, expected struct SimpleFinResponse at line 1 column 1"},
      {R"({"errors": null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"errors": ["a", 5]})", "invalid type: integer `5`, expected a string at line 1 column 18"},
      {"{\"accounts\": [\n" + account_with("").substr(0, 0) +
           R"({"id": "A", "name": "n", "currency": "USD", "balance": 10.5, "balance-date": 1, "org": {}}]})",
       "invalid type: floating point `10.5`, expected a string at line 2 column 56"},
      {doc_with_account(R"({"id": "A", "name": "n", "currency": "USD", "balance": "1", "balance-date": 1})"),
       "missing field `org` at line 1 column 93"},
      {doc_with_account(
           R"({"id": "A", "name": "n", "currency": "USD", "balance": "1", "balance-date": 1, "org": null})"),
       "invalid type: null, expected struct SimpleFinOrg at line 1 column 101"},
      {doc_with_account(R"({"id": "A", "name": "n", "currency": "USD", "balance-date": 1, "org": {}, "Balance": "1"})"),
       "missing field `balance` at line 1 column 104"},
      {doc_with_account(account_with(R"(, "org": {})")), "duplicate field `org` at line 2 column 25"},
      {R"({"accounts": [["A", "n", "USD", "1", 0, null, ["x", null]]]})",
       "invalid length 2, expected struct SimpleFinOrg with 4 elements at line 1 column 58"},
      {R"({"accounts": [["A", "n", "USD", "1", 0]]})",
       "invalid length 5, expected struct SimpleFinAccount with 9 elements at line 1 column 40"},
      {doc_with_txn(R"(["T", 1, "2"])"),
       "invalid length 3, expected struct SimpleFinTransaction with 9 elements at line 2 column 55"},
      {doc_with_holding(R"(["H", null, null, "1"])"),
       "invalid length 4, expected struct SimpleFinHolding with 8 elements at line 2 column 60"},
      {doc_with_txn(R"(["T", 1, "2", "d", null, null, null, false, null, 1])"),
       "invalid length 10, expected struct SimpleFinTransaction with 9 elements at line 2 column 94"},
      {R"({"accounts": [5]})", "invalid type: integer `5`, expected struct SimpleFinAccount at line 1 column 15"},
      {doc_with_txn(R"("T")"), "invalid type: string \"T\", expected struct SimpleFinTransaction at line 2 column 42"},
      {doc_with_holding("true"), "invalid type: boolean `true`, expected struct SimpleFinHolding at line 2 column 38"},
      {doc_with_txn(R"({"id": "T", "posted": "1", "amount": "2", "description": "d"})"),
       "invalid type: string \"1\", expected i64 at line 2 column 64"},
      {doc_with_txn(R"({"id": "T", "posted": 1.0, "amount": "2", "description": "d"})"),
       "invalid type: floating point `1.0`, expected i64 at line 2 column 64"},
      {doc_with_txn(R"({"id": "T", "posted": 1e3, "amount": "2", "description": "d"})"),
       "invalid type: floating point `1e3`, expected i64 at line 2 column 64"},
      {doc_with_txn(R"({"id": "T", "posted": 9223372036854775808, "amount": "2", "description": "d"})"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 2 column 64"},
      {doc_with_txn(R"({"id": "T", "posted": null, "amount": "2", "description": "d"})"),
       "invalid type: null, expected i64 at line 2 column 64"},
      {doc_with_txn(R"({"id": "T", "posted": 1, "amount": "2", "description": "d", "pending": null})"),
       "invalid type: null, expected a boolean at line 2 column 113"},
      {doc_with_txn(R"({"id": "T", "posted": 1, "amount": "2", "description": "d", "memo": 3})"),
       "invalid type: integer `3`, expected a string at line 2 column 110"},
      {doc_with_txn(R"({"id": "T", "posted": 1, "amount": "2", "description": "d", "id": "U"})"),
       "duplicate field `id` at line 2 column 102"},
      {doc_with_holding(R"({"id": "H", "shares": "1"})"), "missing field `market_value` at line 2 column 64"},
      // Syntax faults.
      {R"({"errors" ["a"]})", "expected `:` at line 1 column 11"},
      {R"({"errors": ["a",]})", "trailing comma at line 1 column 17"},
      {R"({"errors": ["a" "b"]})", "expected `,` or `]` at line 1 column 17"},
      {R"({"errors": ["a"] "accounts": []})", "expected `,` or `}` at line 1 column 18"},
      {R"({"errors": ["a)", "EOF while parsing a string at line 1 column 15"},
      {R"({"errors": ["\q"]})", "invalid escape at line 1 column 15"},
      {R"({"errors": ["\ud800"]})", "lone leading surrogate in hex escape at line 1 column 20"},
      {"{\"errors\": [\"a\tb\"]}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {R"({"x": 01})", "invalid number at line 1 column 8"},
      {R"({"x": [1, {"a" 2}]})", "expected `:` at line 1 column 16"},
      {R"({"x": [1, 2)", "EOF while parsing a list at line 1 column 12"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A body that parses would also fail here, as its text could not equal the prefixed message.
    // Using EXPECT lets the remaining rows run.
    EXPECT_EQ(kPrefix + c.description, error_text(parse_account_set(c.body)));
  }
}

TEST(ParseAccountSet, LimitsNestingInRecordsButNotInSkippedValues) {
  // The transaction stands at level 5, so its `extra` value at 6: 122 nested
  // arrays reach level 127, one more passes the limit.
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // Levels count from the root object as 1, then the accounts array, the account, the transactions
  // array and the transaction. With n arrays the innermost is at level 5 + n, so 122 gives 127 and
  // 123 gives 128.
  const auto with_extra = [&](int n) {
    return doc_with_txn(R"({"id": "T", "posted": 1, "amount": "2", "description": "d", "extra": )" + nested(n) + "}");
  };
  EXPECT_EQ("", error_text(parse_account_set(with_extra(122))));
  EXPECT_NE(std::string::npos, error_text(parse_account_set(with_extra(123))).find("recursion limit exceeded"));
  // An unknown key's value is walked without a limit, and without the stack.
  EXPECT_EQ("", error_text(parse_account_set(R"({"unknown": )" + nested(200000) + "}")));
  // The arrays are never closed, so the parser has to go through all 200000 and report the end of
  // input rather than a depth error.
  EXPECT_NE(std::string::npos,
            error_text(parse_account_set(R"({"unknown": )" + std::string(200000, '['))).find("EOF"));
}

}  // namespace
}  // namespace quillora::services::simplefin
