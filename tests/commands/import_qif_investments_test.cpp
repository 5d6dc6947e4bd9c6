// import_qif into investment accounts: what each investment action becomes,
// the holdings recomputed from it, the "$CASH" sleeve and the file's prices.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Tests fill this with designated initializers, which must follow the order of the members, so
// date comes last in each of them. Members left out keep "ABC" and the default date or stay empty,
// and empty ones are sent as null.
struct Inv {
  std::string action;
  std::optional<std::string> security = "ABC";
  std::optional<double> quantity;
  std::optional<double> price;
  std::optional<double> amount;
  std::optional<double> commission;
  std::optional<std::string> memo;
  std::string date = "2024-03-01";
};

// The generic lambda serves optional numbers and texts alike. The security goes into both security
// and securityName, so a row without one has both null.
json inv_row(const Inv& i) {
  auto opt = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  return {{"date", i.date},     {"amount", opt(i.amount)},      {"payee", "Broker"},     {"memo", opt(i.memo)},
          {"category", nullptr}, {"checkNumber", nullptr},     {"cleared", nullptr},    {"isTransfer", false},
          {"transferTarget", nullptr}, {"splits", json::array()}, {"action", i.action}, {"security", opt(i.security)},
          {"securityName", opt(i.security)}, {"quantity", opt(i.quantity)}, {"price", opt(i.price)},
          {"commission", opt(i.commission)}};
}

class ImportQifInvestments : public testing::DispatchTest {
 protected:
  // Unlike a register import, each request here has a prices list, empty unless the test gives
  // one.
  json import(std::int64_t account, json rows, bool skip_duplicates = true, json prices = json::array()) {
    return ok("import_qif", json{{"opts",
                                  {{"targetAccountId", account},
                                   {"sourceAccountIndex", 1},
                                   {"transactions", std::move(rows)},
                                   {"categoryMapping", json::object()},
                                   {"skipDuplicates", skip_duplicates},
                                   {"prices", std::move(prices)}}}});
  }
  // "type symbol shares price fee amount" of every investment transaction.
  std::vector<std::string> trades() {
    // Rows are fetched one at a time by offset, in order of id, so the list follows the order of
    // writing. %g drops trailing zeros: ten shares at 99 with fee 10 and amount 1000 read "buy ABC
    // 10 99 10 1000".
    std::vector<std::string> out;
    const std::int64_t n = query_int("SELECT count(*) FROM investment_transactions");
    for (std::int64_t i = 0; i < n; ++i) {
      out.push_back(query_text("SELECT txn_type || ' ' || symbol || ' ' || printf('%g %g %g %g', shares, price, fee, "
                               "amount) FROM investment_transactions ORDER BY id LIMIT 1 OFFSET ?1",
                               {i})
                        .value_or(""));
    }
    return out;
  }
};

// Each case sends one row, hence "Row 1" in the messages. Without price and amount a buy, a
// reinvestment or shares moved in are kept at price 0, with a warning about the cost basis, but a
// sell is refused, since zero proceeds would look like a loss. Shares in with the memo of this
// program's own export get no warning.
TEST_F(ImportQifInvestments, EachActionBecomesATradeACashRowOrANamedSkip) {
  struct Case {
    const char* name;
    Inv row;
    std::vector<std::string> trades;
    std::optional<double> cash_row;  // the register row written, if any
    std::vector<std::string> errors;
    // Comes last with a default, so just the cases that write nothing have to name it.
    int imported = 1;
  };
  // A missing price comes from the amount. A buy first takes off the commission, (1000 - 10) / 10
  // = 99, a sell adds it, (500 + 5) / 5 = 101, and a reinvestment leaves it alone, 20 / 4 = 5. A
  // price in the file beats the amount: BuyX gives 2 * 5 = 10, not 999. StkSplit counts new shares
  // per ten old ones, so 20 is the ratio 2. A dividend loses its minus sign, and cash out is -500
  // whether the file says 500 or -500.
  const std::vector<Case> cases = {
      {"buy priced from its amount less commission", {.action = "Buy", .quantity = 10, .amount = 1000, .commission = 10},
       {"buy ABC 10 99 10 1000"}, std::nullopt, {}},
      {"buyx with a price", {.action = "BuyX", .quantity = 2, .price = 5, .amount = 999}, {"buy ABC 2 5 0 10"},
       std::nullopt, {}},
      {"buy without price or amount", {.action = "Buy", .quantity = 3}, {"buy ABC 3 0 0 0"}, std::nullopt,
       {"Row 1: buy of ABC imported with price 0 (no price or amount in the file). Cost basis will be 0 until you "
        "edit it"}},
      {"buy without shares", {.action = "Buy", .amount = 5}, {}, std::nullopt,
       {"Row 1: Buy of ABC has no share quantity, skipped"}, 0},
      {"shares in from this program's export", {.action = "ShrsIn", .quantity = 2.5,
                                                .memo = "Position exported from Quillora 2024-01-01"},
       {"buy ABC 2.5 0 0 0"}, std::nullopt, {}},
      {"shares in without a price", {.action = "ShrsIn", .quantity = 2.5, .memo = "from old broker"},
       {"buy ABC 2.5 0 0 0"}, std::nullopt,
       {"Row 1: 2.5 shares of ABC transferred in without a price. Cost basis recorded as 0 (edit the transaction to "
        "set the real basis)"}},
      {"sell priced from its amount plus commission", {.action = "Sell", .quantity = 5, .amount = 500, .commission = 5},
       {"sell ABC 5 101 5 500"}, std::nullopt, {}},
      {"sell without price or amount", {.action = "Sell", .quantity = 5}, {}, std::nullopt,
       {"Row 1: sell of ABC has no price or amount, skipped (importing 0 proceeds would fabricate a loss); enter it "
        "manually"}, 0},
      {"reinvest", {.action = "ReinvDiv", .quantity = 4, .amount = 20, .commission = 1}, {"reinvest ABC 4 5 1 20"},
       std::nullopt, {}},
      {"reinvest without price", {.action = "ReinvLg", .quantity = 4}, {"reinvest ABC 4 0 0 0"}, std::nullopt,
       {"Row 1: reinvestment of ABC imported with price 0 (no price or amount in the file). Cost basis will be 0 "
        "until you edit it"}},
      {"dividend", {.action = "Div", .amount = -12.5}, {"div ABC 0 0 0 12.5"}, std::nullopt, {}},
      {"misc income with a security", {.action = "MiscInc", .amount = 12}, {"div ABC 0 0 0 12"}, std::nullopt, {}},
      {"misc income without one", {.action = "MiscInc", .security = " ", .amount = 12}, {}, 12.0, {}},
      {"stock split", {.action = "StkSplit", .quantity = 20}, {"split ABC 2 0 0 0"}, std::nullopt, {}},
      {"split without ratio", {.action = "StkSplit"}, {}, std::nullopt,
       {"Row 1: stock split of ABC has no ratio, skipped"}, 0},
      {"cash in", {.action = "XIn", .amount = 500}, {}, 500.0, {}},
      {"cash out", {.action = "XOut", .amount = 500}, {}, -500.0, {}},
      {"cash out negative", {.action = "WithdrwX", .amount = -500}, {}, -500.0, {}},
      {"cash in without amount", {.action = "XIn"}, {}, std::nullopt,
       {"Row 1: investment action \"XIn\" isn't imported (share removals need manual entry), skipped"}, 0},
      {"share removal", {.action = " ShrsOut ", .quantity = 1}, {}, std::nullopt,
       {"Row 1: investment action \" ShrsOut \" isn't imported (share removals need manual entry), skipped"}, 0},
      {"no security", {.action = "Buy", .security = std::nullopt, .quantity = 1, .price = 1}, {}, std::nullopt,
       {"Row 1: investment action \"Buy\" has no security name, skipped"}, 0},
      {"sell of the cash sleeve", {.action = "Sell", .security = "$CASH", .quantity = 1}, {}, std::nullopt,
       {"Row 1: action \"Sell\" against the $CASH sleeve isn't importable, skipped"}, 0},
      {"empty cash sleeve", {.action = "Buy", .security = "$cash", .amount = -3}, {}, std::nullopt,
       {"Row 1: $CASH sleeve row has no amount, skipped"}, 0},
      {"a date that is no calendar day", {.action = "Buy", .quantity = 1, .price = 1, .date = "2024-02-31"}, {},
       std::nullopt, {"Row 1: invalid date, skipped"}, 0},
  };
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one account, so what the last one wrote must go: a leftover trade would show
    // up in trades() and could make an equal row a duplicate.
    exec("DELETE FROM investment_transactions; DELETE FROM holdings; DELETE FROM transactions;");
    const json result = import(brokerage, {inv_row(c.row)});
    EXPECT_EQ(c.imported, result["imported"]);
    // An empty vector becomes an empty JSON array, so a case without messages also checks that
    // none were given.
    EXPECT_EQ(json(c.errors), result["errors"]);
    EXPECT_EQ(c.trades, trades());
    if (c.cash_row) {
      EXPECT_DOUBLE_EQ(*c.cash_row, query_double("SELECT amount FROM transactions WHERE account_id = ?1 AND "
                                                 "source = 'imported'",
                                                 {brokerage}));
    } else {
      // A trade must not leave a register row as well; cash movements and income without a
      // security are what goes there.
      EXPECT_EQ(0, query_int("SELECT count(*) FROM transactions"));
    }
  }
}

TEST_F(ImportQifInvestments, HoldingsFollowTheTradesAndAReimportSkipsThemAll) {
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  // Seven rows of three kinds: four trades, one cash transfer that becomes a register row, and two
  // statements of the cash sleeve. The first sleeve row gives its sum as a quantity and the second
  // as an amount; either is accepted.
  const json rows = {inv_row({.action = "Buy", .quantity = 10, .price = 20, .date = "2024-01-02"}),
                     inv_row({.action = "Sell", .quantity = 4, .price = 25, .date = "2024-02-02"}),
                     inv_row({.action = "Div", .amount = 3, .date = "2024-02-03"}),
                     inv_row({.action = "Div", .amount = 3, .date = "2024-02-03"}),
                     inv_row({.action = "XIn", .amount = 100, .date = "2024-02-04"}),
                     inv_row({.action = "Buy", .security = "$CASH", .quantity = 700, .date = "2024-02-05"}),
                     inv_row({.action = "Buy", .security = "$CASH", .amount = 750, .date = "2024-02-06"})};
  const json first = import(brokerage, rows);
  // Two equal dividends in one call are two dividends: a call's rows are
  // compared with the ledger's, never with each other.
  EXPECT_EQ(7, first["imported"]);
  EXPECT_EQ(0, first["skippedDuplicates"]);
  // 10 bought less 4 sold; the dividends leave the share count alone.
  EXPECT_DOUBLE_EQ(6, query_double("SELECT shares FROM holdings WHERE symbol = 'ABC'"));
  // The later sleeve row wins.
  EXPECT_EQ("750 2024-02-06 cash Uninvested cash",
            query_text("SELECT printf('%g', shares) || ' ' || price_as_of || ' ' || source || ' ' || description "
                       "FROM holdings WHERE symbol = '$CASH'"));

  const json again = import(brokerage, rows);
  EXPECT_EQ(2, again["imported"]);  // the sleeve rows are taken again; nothing else is written
  // The buy, the sell, both dividends and the cash transfer are known. A sleeve row sets a holding
  // instead of adding a record, so taking it twice changes nothing and it is not tested as a
  // duplicate.
  EXPECT_EQ(5, again["skippedDuplicates"]);
  EXPECT_EQ(4, query_int("SELECT count(*) FROM investment_transactions"));
  EXPECT_EQ(1, query_int("SELECT count(*) FROM transactions"));
}

TEST_F(ImportQifInvestments, RowsOfOneDateThatDifferInAmountOrFeeAreAllKept) {
  const std::int64_t fund = add_account("Fund", "investment");
  // The dividend and both capital gains are stored as type "div" with the same symbol and date, so
  // their amounts alone tell them apart. Two of the buys are equal in full, and the third differs
  // by its fee.
  const json rows = {inv_row({.action = "Div", .amount = 20}),
                     inv_row({.action = "CGLong", .amount = 30}),
                     inv_row({.action = "CGShort", .amount = 7.5}),
                     inv_row({.action = "Buy", .quantity = 10, .price = 5}),
                     inv_row({.action = "Buy", .quantity = 10, .price = 5}),
                     inv_row({.action = "Buy", .quantity = 10, .price = 5, .commission = 1})};
  const json first = import(fund, rows);
  EXPECT_EQ(6, first["imported"]);
  EXPECT_EQ(0, first["skippedDuplicates"]);
  // 20 + 30 + 7.5 = 57.5; a gain dropped as a copy of the dividend would lower the sum.
  EXPECT_DOUBLE_EQ(57.5, query_double("SELECT sum(amount) FROM investment_transactions WHERE txn_type = 'div'"));
  EXPECT_DOUBLE_EQ(30, query_double("SELECT shares FROM holdings WHERE symbol = 'ABC'"));

  // Each stored row stands for one incoming row: the same file again adds
  // nothing, and a file with a third identical fill adds that one.
  const json again = import(fund, rows);
  EXPECT_EQ(0, again["imported"]);
  EXPECT_EQ(6, again["skippedDuplicates"]);
  // A copy of the same rows with a third buy without commission added at the end.
  json more = rows;
  more.push_back(inv_row({.action = "Buy", .quantity = 10, .price = 5}));
  const json third = import(fund, more);
  // The two stored buys without commission absorb two of the three incoming ones. The third has
  // none left to match and is written, which takes the position from 30 to 40 shares.
  EXPECT_EQ(1, third["imported"]);
  EXPECT_EQ(6, third["skippedDuplicates"]);
  EXPECT_DOUBLE_EQ(40, query_double("SELECT shares FROM holdings WHERE symbol = 'ABC'"));
}

TEST_F(ImportQifInvestments, ABankFedAccountKeepsItsReportedCash) {
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  // One holding with a bank feed as its source is what marks the account as fed, although the
  // account itself was made like the others.
  exec("INSERT INTO holdings (account_id, symbol, shares, market_value, source, remote_holding_id) "
       "VALUES (?1, 'XYZ', 1, 50, 'simplefin', 'r-1')",
       {brokerage});
  // The sleeve row counts as imported and gives no error here, but no cash holding is written, so
  // the cash the bank reports is not overridden.
  EXPECT_EQ(1, import(brokerage, {inv_row({.action = "Buy", .security = "$CASH", .quantity = 900})})["imported"]);
  EXPECT_EQ(0, query_int("SELECT count(*) FROM holdings WHERE symbol = '$CASH'"));
}

TEST_F(ImportQifInvestments, PricesRepriceOnlyOlderOwnHoldingsWithTheLatestPricePerSymbol) {
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  const std::int64_t checking = add_account("Checking");
  // Each holding starts with 10 shares at price 1 and value 10, so a new price shows as ten times
  // itself in the value. A null as_of stands for a holding whose price has no date.
  auto holding = [&](std::int64_t account, const char* symbol, const char* as_of, const char* source) {
    exec("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of, source) "
         "VALUES (?1, ?2, 10, 1, 10, ?3, ?4)",
         {account, symbol, as_of ? db::Value(as_of) : db::Value(nullptr), source});
  };
  holding(brokerage, "ABC", "2024-02-01", "manual");
  holding(brokerage, "NEW", "2024-03-31", "manual");
  holding(brokerage, "NONE", nullptr, "manual");
  holding(brokerage, "$CASH", nullptr, "cash");
  // The cash row gets a value of its own, 100, so that a change of it would be seen.
  exec("UPDATE holdings SET shares = 100, market_value = 100 WHERE symbol = '$CASH'");
  // The latest date wins for each symbol, and of two prices with the same date the first one
  // listed: " abc " at 11 beats "ABC" at 12. Symbols are trimmed and matched whatever their case.
  // The blank symbol and the one no holding has are passed over.
  const json prices = {{{"symbol", "ABC"}, {"price", 10.0}, {"date", "2024-01-31"}},
                       {{"symbol", " abc "}, {"price", 11.0}, {"date", "2024-02-29"}},
                       {{"symbol", "ABC"}, {"price", 12.0}, {"date", "2024-02-29"}},
                       {{"symbol", "NEW"}, {"price", 3.0}, {"date", "2024-02-29"}},
                       {{"symbol", "NONE"}, {"price", 2.0}, {"date", "2024-01-01"}},
                       {{"symbol", "$CASH"}, {"price", 2.0}, {"date", "2024-01-01"}},
                       {{"symbol", "MISSING"}, {"price", 2.0}, {"date", "2024-01-01"}},
                       {{"symbol", " "}, {"price", 2.0}, {"date", "2024-01-01"}}};
  // Counts holdings that were repriced, not price lines: ABC and NONE.
  EXPECT_EQ(2, import(brokerage, json::array(), true, prices)["pricesApplied"]);
  EXPECT_EQ("11 110 2024-02-29", query_text("SELECT printf('%g %g ', price, market_value) || price_as_of FROM holdings "
                                            "WHERE symbol = 'ABC'"));
  // Its own price dates from 31 March and the file's from 29 February, so the newer one stays.
  EXPECT_EQ("1 10", query_text("SELECT printf('%g %g', price, market_value) FROM holdings WHERE symbol = 'NEW'"));
  // A holding without a price date takes whatever price the file has.
  EXPECT_EQ("2 20", query_text("SELECT printf('%g %g', price, market_value) FROM holdings WHERE symbol = 'NONE'"));
  // The cash row is never repriced, and in an account kept by hand the change
  // of value does not move through it either.
  EXPECT_EQ("1 100 none", query_text("SELECT printf('%g %g ', price, market_value) || coalesce(price_as_of, 'none') "
                                     "FROM holdings WHERE symbol = '$CASH'"));

  // Any account type takes the prices.
  holding(checking, "ABC", nullptr, "manual");
  // The holding of ABC in this account is the one repriced. Prices go to the account being
  // imported into, so the rows in Brokerage are not counted again.
  EXPECT_EQ(1, import(checking, json::array(), true, prices)["pricesApplied"]);
}

// A file's stock split goes the way a recorded one does: the shares follow
// the ratio and the price is divided, so the value stays.
TEST_F(ImportQifInvestments, AStockSplitKeepsThePositionsValue) {
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  import(brokerage, {inv_row({.action = "Buy", .quantity = 10, .price = 100, .date = "2024-01-10"}),
                     inv_row({.action = "StkSplit", .quantity = 20, .date = "2024-02-01"}),
                     inv_row({.action = "Div", .amount = 5, .date = "2024-03-01"})});
  // The ratio is 20 / 10 = 2, so 10 shares at 100 become 20 at 50, still worth 1000. The price is
  // dated by the split; the later dividend doesn't move that date.
  EXPECT_EQ("20 50 1000 2024-02-01",
            query_text("SELECT printf('%g %g %g ', shares, price, market_value) || price_as_of FROM holdings "
                       "WHERE symbol = 'ABC'"));
  // A later file's price of the new shares is taken as it is.
  import(brokerage, json::array(), true, {{{"symbol", "ABC"}, {"price", 55.0}, {"date", "2024-03-15"}}});
  // 20 * 55 = 1100: the split must not be applied to this price a second time.
  EXPECT_EQ("20 55 1100", query_text("SELECT printf('%g %g %g', shares, price, market_value) FROM holdings "
                                     "WHERE symbol = 'ABC'"));
}

// A hand-kept account that got its cash from a file keeps it when the file's
// prices move its positions: the gain shows in the balance.
TEST_F(ImportQifInvestments, PricesLeaveTheCashOfAHandKeptAccount) {
  const std::int64_t brokerage = add_account("Brokerage", "investment");
  import(brokerage, {inv_row({.action = "Buy", .quantity = 10, .price = 100, .date = "2024-01-10"}),
                     inv_row({.action = "ShrsIn", .security = "$CASH", .quantity = 5000, .date = "2024-01-10"})});
  // The balance is the positions plus the cash, 10 * 100 + 5000. Shares moved into "$CASH" count
  // as money one to one.
  EXPECT_DOUBLE_EQ(6000, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {brokerage}));
  import(brokerage, json::array(), true, {{{"symbol", "ABC"}, {"price", 900.0}, {"date", "2024-03-01"}}});
  // The gain of 8000 must not be taken out of the cash, as it would be if the account's total were
  // held fixed.
  EXPECT_DOUBLE_EQ(5000, query_double("SELECT market_value FROM holdings WHERE symbol = '$CASH'"));
  // 10 * 900 + 5000 = 14000.
  EXPECT_DOUBLE_EQ(14000, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {brokerage}));
}

}  // namespace
}  // namespace quillora::commands
