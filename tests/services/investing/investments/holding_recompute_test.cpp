// The shared recompute of a holdings row from its history and the cash
// sleeve, on a real ledger, inside one transaction as their callers run them.
#include "services/investing/investments/holding_recompute.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/access.h"
#include "platform/calendar.h"
#include "services/investing/holdings/cash_sleeve.h"
#include "services/investing/holdings/symbol.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::investments {
namespace {

using cost_basis::CostBasisMethod;

class HoldingRecomputeTest : public testing::LedgerTest {
 protected:
  int64_t broker = add_account("Broker", "investment");

  int64_t trade(std::string_view date, std::string_view type, std::string_view symbol, double shares, double price,
                double fee = 0) {
    return insert(
        "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {broker, date, type, symbol, shares, price, fee});
  }
  int64_t holding(std::string_view symbol, double shares, std::optional<double> price, double market_value,
                  std::string_view source = "manual", std::optional<std::string_view> remote = std::nullopt,
                  std::optional<std::string_view> as_of = std::nullopt) {
    return insert(
        "INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id, "
        "price_as_of) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {broker, symbol, shares, price, market_value, source, remote, as_of});
  }
  int64_t cash_row(double amount) {
    return insert(
        "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
        "VALUES (?1, '$CASH', 'Uninvested cash', ?2, 1.0, ?2, 'cash')",
        {broker, amount});
  }
  Result<void> recompute(std::string_view symbol, CostBasisMethod method = CostBasisMethod::kFifo,
                         double fallback = 0) {
    return db::with_transaction(db(), [&](db::Connection& c) {
      return recompute_and_sync(c, broker, symbol, method, fallback);
    });
  }
  Result<void> adjust(double amount) {
    return db::with_transaction(db(), [&](db::Connection& c) { return holdings::adjust_cash_sleeve(c, broker, amount); });
  }
  int64_t rows(std::string_view symbol) {
    return query_int("SELECT COUNT(*) FROM holdings WHERE account_id = ?1 AND symbol = ?2", {broker, symbol});
  }
  double value(std::string_view column, std::string_view symbol) {
    return query_double("SELECT " + std::string(column) + " FROM holdings WHERE account_id = ?1 AND symbol = ?2",
                        {broker, symbol});
  }
  std::optional<std::string> text(std::string_view column, std::string_view symbol) {
    return query_text("SELECT " + std::string(column) + " FROM holdings WHERE account_id = ?1 AND symbol = ?2",
                      {broker, symbol});
  }
  bool is_null(std::string_view column, std::string_view symbol) {
    return query_int("SELECT " + std::string(column) + " IS NULL FROM holdings WHERE account_id = ?1 AND symbol = ?2",
                     {broker, symbol}) != 0;
  }
};

// The recompute table, one row of it per block.
TEST_F(HoldingRecomputeTest, FollowsTheRecomputeTableRowByRow) {
  // Cash row: refused, nothing written.
  cash_row(500);
  EXPECT_EQ(testing::error_text(recompute("$CASH")), "Validation error: Cannot record trades against the cash sleeve.");
  EXPECT_EQ(value("market_value", "$CASH"), 500);
  exec("DELETE FROM holdings");

  // No row, empty or dividend-only history: nothing.
  ASSERT_TRUE(recompute("NONE").ok());
  trade("2024-01-02", "div", "DIVO", 0, 0);
  ASSERT_TRUE(recompute("DIVO").ok());
  EXPECT_EQ(rows("NONE") + rows("DIVO"), 0);

  // Bank-owned, empty or dividend-only history: basis NULL, the bank's figures stay.
  holding("BANKA", 3, 10, 30, "simplefin", "r1");
  exec("UPDATE holdings SET cost_basis = 7 WHERE symbol = 'BANKA'");
  ASSERT_TRUE(recompute("BANKA").ok());
  EXPECT_TRUE(is_null("cost_basis", "BANKA"));
  holding("BANKB", 3, 10, 30, "simplefin", "r2");
  trade("2024-01-02", "div", "BANKB", 0, 0);
  ASSERT_TRUE(recompute("BANKB").ok());
  EXPECT_TRUE(is_null("cost_basis", "BANKB"));
  EXPECT_EQ(value("market_value", "BANKB"), 30);

  // Bank-owned with a buy: the engine's basis, still the bank's shares and value.
  trade("2024-01-03", "buy", "BANKB", 10, 100, 5);
  ASSERT_TRUE(recompute("BANKB").ok());
  EXPECT_EQ(value("cost_basis", "BANKB"), 1005);
  EXPECT_EQ(value("shares", "BANKB"), 3);
  EXPECT_EQ(value("market_value", "BANKB"), 30);

  // The bank rows make the account bank-fed: from here cash moves through a sleeve.
  cash_row(5000);

  // User-owned, empty history: the row goes, its value back to the sleeve.
  holding("GONE", 2, 50, 100);
  ASSERT_TRUE(recompute("GONE").ok());
  EXPECT_EQ(rows("GONE"), 0);
  EXPECT_EQ(value("market_value", "$CASH"), 5100);

  // User-owned, dividend-only history: basis NULL, nothing else moves.
  holding("HAND", 4, 25, 100);
  exec("UPDATE holdings SET cost_basis = 90 WHERE symbol = 'HAND'");
  trade("2024-01-02", "div", "HAND", 0, 0);
  ASSERT_TRUE(recompute("HAND").ok());
  EXPECT_TRUE(is_null("cost_basis", "HAND"));
  EXPECT_EQ(value("shares", "HAND"), 4);
  EXPECT_EQ(value("market_value", "HAND"), 100);
  EXPECT_EQ(value("market_value", "$CASH"), 5100);

  // No row, a share-moving history: a manual row, the sleeve pays for it.
  trade("2024-02-15", "buy", "VTI", 10, 100, 5);
  ASSERT_TRUE(recompute("VTI").ok());
  EXPECT_EQ(text("source", "VTI"), "manual");
  EXPECT_EQ(value("shares", "VTI"), 10);
  EXPECT_EQ(value("price", "VTI"), 100);
  EXPECT_EQ(value("market_value", "VTI"), 1000);
  EXPECT_EQ(value("cost_basis", "VTI"), 1005);
  EXPECT_EQ(text("price_as_of", "VTI"), "2024-02-15");
  EXPECT_EQ(value("market_value", "$CASH"), 4100);

  // User-owned with history: rewritten, the sleeve takes the difference.
  trade("2024-02-20", "buy", "HAND", 2, 30);
  ASSERT_TRUE(recompute("HAND", CostBasisMethod::kFifo).ok());
  EXPECT_EQ(value("shares", "HAND"), 2);
  EXPECT_EQ(value("price", "HAND"), 30);
  EXPECT_EQ(value("market_value", "HAND"), 60);
  EXPECT_EQ(value("cost_basis", "HAND"), 60);
  EXPECT_EQ(value("market_value", "$CASH"), 4140);
  EXPECT_EQ(value("shares", "$CASH"), 4140);
}

TEST_F(HoldingRecomputeTest, PriceAfterTheLastTradeWins) {
  const struct {
    const char* stored_as_of;
    double price;
    const char* as_of;
  } cases[] = {{"2024-03-01", 101, "2024-03-01"}, {"2024-02-15", 101, "2024-02-15"}, {"2024-02-01", 100, "2024-02-15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_as_of);
    exec("DELETE FROM holdings; DELETE FROM investment_transactions");
    trade("2024-02-15", "buy", "VTI", 10, 100);
    trade("2024-02-16", "div", "VTI", 0, 0);  // dividends and splits never give a price
    holding("VTI", 10, 101, 1010, "quote", std::nullopt, c.stored_as_of);
    ASSERT_TRUE(recompute("VTI").ok());
    EXPECT_EQ(value("price", "VTI"), c.price);
    EXPECT_EQ(text("price_as_of", "VTI"), c.as_of);
    EXPECT_EQ(value("market_value", "VTI"), 10 * c.price);
  }
}

TEST_F(HoldingRecomputeTest, UnpricedHistoriesFallBackInOrder) {
  // A split alone: shares 0, no price, basis 0 (tracked), no date.
  trade("2024-01-02", "split", "SPL", 2, 0);
  ASSERT_TRUE(recompute("SPL", CostBasisMethod::kFifo, 0).ok());
  EXPECT_EQ(value("shares", "SPL"), 0);
  EXPECT_TRUE(is_null("price", "SPL"));
  EXPECT_EQ(value("market_value", "SPL"), 0);
  EXPECT_EQ(value("cost_basis", "SPL"), 0);
  EXPECT_TRUE(is_null("price_as_of", "SPL"));

  // A free buy with a stored value and no stored price: value / shares, date kept.
  trade("2024-01-02", "buy", "GIFT", 4, 0);
  holding("GIFT", 2, std::nullopt, 50, "manual", std::nullopt, "2023-12-01");
  ASSERT_TRUE(recompute("GIFT").ok());
  EXPECT_EQ(value("price", "GIFT"), 25);
  EXPECT_EQ(value("market_value", "GIFT"), 100);
  EXPECT_EQ(text("price_as_of", "GIFT"), "2023-12-01");

  // Neither: the fallback, dated today on a new row.
  trade("2024-01-02", "buy", "FREE", 4, 0);
  ASSERT_TRUE(recompute("FREE", CostBasisMethod::kFifo, 7).ok());
  EXPECT_EQ(value("price", "FREE"), 7);
  EXPECT_EQ(value("market_value", "FREE"), 28);
  EXPECT_EQ(text("price_as_of", "FREE"), platform::local_today());

  // Selling every share keeps the row, at the sale's price.
  trade("2024-03-01", "buy", "OUT", 5, 10);
  trade("2024-03-02", "sell", "OUT", 5, 12);
  ASSERT_TRUE(recompute("OUT").ok());
  EXPECT_EQ(value("shares", "OUT"), 0);
  EXPECT_EQ(value("market_value", "OUT"), 0);
  EXPECT_EQ(value("price", "OUT"), 12);
  EXPECT_EQ(value("cost_basis", "OUT"), 0);
}

TEST_F(HoldingRecomputeTest, CashSleeveFollowsEveryAdjustment) {
  // Kept by hand, no cash row: never one made.
  ASSERT_TRUE(adjust(1000).ok());
  EXPECT_EQ(rows("$CASH"), 0);

  // Bank-fed without a cash row: from half a cent a negative sleeve.
  holding("BANK", 1, 1, 1, "simplefin", "r1");
  ASSERT_TRUE(adjust(1e-9).ok());
  ASSERT_TRUE(adjust(0.004).ok());
  EXPECT_EQ(rows("$CASH"), 0);
  ASSERT_TRUE(adjust(0.005).ok());
  EXPECT_EQ(value("market_value", "$CASH"), -0.005);
  EXPECT_EQ(value("shares", "$CASH"), -0.005);
  EXPECT_EQ(value("price", "$CASH"), 1.0);
  EXPECT_EQ(text("description", "$CASH"), "Uninvested cash");
  EXPECT_EQ(text("source", "$CASH"), "cash");
  EXPECT_EQ(text("price_as_of", "$CASH"), platform::local_today());

  // Below half a cent left: the row goes; above it stays.
  exec("DELETE FROM holdings WHERE symbol = '$CASH'");
  cash_row(1000.004);
  ASSERT_TRUE(adjust(1000).ok());
  EXPECT_EQ(rows("$CASH"), 0);
  cash_row(1000.006);
  ASSERT_TRUE(adjust(1000).ok());
  EXPECT_EQ(value("market_value", "$CASH"), 1000.006 - 1000);
  EXPECT_EQ(value("shares", "$CASH"), 1000.006 - 1000);

  // An existing cash row follows in an account kept by hand too.
  const int64_t hand = add_account("Hand", "investment");
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, source) "
         "VALUES (?1, '$CASH', 100, 1.0, 100, 'cash')",
         {hand});
  ASSERT_TRUE(db::with_transaction(db(), [&](db::Connection& c) { return holdings::adjust_cash_sleeve(c, hand, -25); })
                  .ok());
  EXPECT_EQ(query_double("SELECT market_value FROM holdings WHERE account_id = ?1", {hand}), 125);
}

TEST_F(HoldingRecomputeTest, CompanionsReadMethodAndClearBasis) {
  EXPECT_EQ(testing::error_text(db::with_conn(db(), [&](db::Connection& c) { return read_cost_basis_method(c, 999); })),
            "Database error: Query returned no rows");
  for (const auto& [text_value, method] : {std::pair{"average", CostBasisMethod::kAverage},
                                           std::pair{"specific", CostBasisMethod::kSpecific},
                                           std::pair{"fifo", CostBasisMethod::kFifo}}) {
    exec("UPDATE accounts SET cost_basis_method = ?1 WHERE id = ?2", {text_value, broker});
    auto read = db::with_conn(db(), [&](db::Connection& c) { return read_cost_basis_method(c, broker); });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), method);
  }

  holding("VTI", 1, 10, 10);
  exec("UPDATE holdings SET cost_basis = 10, updated_at = '2000-01-01 00:00:00'");
  auto clear = [&](std::string_view type) {
    return db::with_transaction(db(), [&](db::Connection& c) { return clear_basis_if_no_history(c, broker, "VTI", type); });
  };
  EXPECT_FALSE(clear("buy").value());  // share-moving: the caller recomputes
  trade("2024-01-01", "div", "VTI", 0, 0);
  EXPECT_FALSE(clear("div").value());  // history left
  EXPECT_EQ(value("cost_basis", "VTI"), 10);
  exec("DELETE FROM investment_transactions");
  EXPECT_TRUE(clear("div").value());
  EXPECT_TRUE(is_null("cost_basis", "VTI"));
  EXPECT_NE(text("updated_at", "VTI"), "2000-01-01 00:00:00");
  exec("UPDATE holdings SET updated_at = '2000-01-01 00:00:00'");
  EXPECT_TRUE(clear("div").value());  // already NULL: updated_at kept
  EXPECT_EQ(text("updated_at", "VTI"), "2000-01-01 00:00:00");
}

TEST_F(HoldingRecomputeTest, AccountCheckAndSymbolRule) {
  const int64_t checking = add_account("Checking");
  auto ensure = [&](int64_t id) {
    return db::with_conn(db(), [&](db::Connection& c) { return holdings::ensure_investment_account(c, id); });
  };
  EXPECT_TRUE(ensure(broker).ok());
  EXPECT_EQ(testing::error_text(ensure(checking)), "Validation error: Holdings can only be added to investment accounts");
  EXPECT_EQ(testing::error_text(ensure(4242)), "Validation error: Account 4242 does not exist");

  EXPECT_EQ(holdings::normalize_symbol(" vti\t").value(), "VTI");
  EXPECT_EQ(holdings::normalize_symbol("\u00A0stra\u00DFe\u3000").value(), "STRASSE");
  EXPECT_EQ(holdings::normalize_symbol("$cash").value(), "$CASH");
  EXPECT_EQ(testing::error_text(holdings::normalize_symbol(" \u2003 ")), "Validation error: Symbol cannot be empty");
}

}  // namespace
}  // namespace quillora::services::investments
