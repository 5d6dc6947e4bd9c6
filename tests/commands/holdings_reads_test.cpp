// The two investment reads the page needs before investments are kept: an account's
// holdings in value order and its register rows recorded as investment transactions.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

using HoldingsReadsTest = testing::DispatchTest;

// Each test seeds its own investment accounts through the fixture's helpers, calls a command by
// name and compares the JSON it answers. Rows go in in a different order from the one expected
// back, so a command that merely returned them as stored would fail. Both tests end with an
// account id that has no rows, which must answer an empty array and not an error.
TEST_F(HoldingsReadsTest, ListsHoldingsByValueThenSymbol) {
  int64_t broker = add_account("Broker", "investment");
  int64_t other = add_account("Other", "investment");
  add_holding(broker, "VTI", 500);
  add_holding(broker, "AAPL", 900);
  add_holding(broker, "BND", 500);
  add_holding(other, "MSFT", 10);
  // Only AAPL gets these columns, so one answer shows a filled row and, for BND, the nulls.
  insert("UPDATE holdings SET price = 90, description = 'Apple', cost_basis = 700 WHERE symbol = 'AAPL'");

  json list = ok("list_holdings", {{"accountId", broker}});
  ASSERT_EQ(list.size(), 3u);
  // 900 puts AAPL first; BND and VTI tie at 500, so the symbol decides although VTI was added
  // before BND.
  EXPECT_EQ(list[0]["symbol"], "AAPL");
  EXPECT_EQ(list[1]["symbol"], "BND");
  EXPECT_EQ(list[2]["symbol"], "VTI");
  EXPECT_EQ(list[0]["accountId"], broker);
  EXPECT_EQ(list[0]["price"], 90);
  EXPECT_EQ(list[0]["costBasis"], 700);
  EXPECT_EQ(list[0]["description"], "Apple");
  EXPECT_TRUE(list[1]["price"].is_null());
  EXPECT_TRUE(list[1]["costBasis"].is_null());
  EXPECT_EQ(list[1]["source"], "manual");
  EXPECT_EQ(ok("list_holdings", {{"accountId", 999}}), json::array());
}

TEST_F(HoldingsReadsTest, ListsRegisterRowsRecordedAsInvestmentTransactions) {
  int64_t broker = add_account("Broker", "investment");
  int64_t cash_a = add_transaction(broker, "2025-01-02", -100);
  int64_t cash_b = add_transaction(broker, "2025-01-03", -200);
  add_transaction(broker, "2025-01-04", -300);
  auto record = [&](std::optional<int64_t> linked) {
    return insert(
        "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, amount, "
        "linked_transaction_id) VALUES (?1, '2025-01-02', 'buy', 'VTI', 1, 100, 100, ?2)",
        {broker, linked});
  };
  // The later cash row is recorded first, so the expected order, cash_a then cash_b, cannot come
  // from the order of the investment rows.
  int64_t inv_b = record(cash_b);
  int64_t inv_a = record(cash_a);
  // A null link must give no pair, and neither may the -300 row, which nothing links to.
  record(std::nullopt);

  json pairs = ok("list_linked_cash_transactions", {{"accountId", broker}});
  EXPECT_EQ(pairs, json::parse(fmt::format(R"([{{"transactionId":{},"investmentTransactionId":{}}},)"
                                           R"({{"transactionId":{},"investmentTransactionId":{}}}])",
                                           cash_a, inv_a, cash_b, inv_b)));
  EXPECT_EQ(ok("list_linked_cash_transactions", {{"accountId", add_account("Empty", "investment")}}), json::array());
}

}  // namespace
}  // namespace quillora::commands
