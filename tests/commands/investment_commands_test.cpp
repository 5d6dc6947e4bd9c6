// The investment-transaction commands through the dispatcher on a real
// ledger: what each stores, its checks in their order, links to bank rows,
// and how the holdings row, the cash sleeve and the balance follow.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Sends trades through the record, update and delete commands, then reads the effect back from the
// command's answer, the holdings list and the stored account balance. Every test starts with its
// own investment account, which the helpers use unless an input names another. Where a test needs
// a state the commands don't produce, such as a bank-supplied position or a synced bank row, it
// writes that state with SQL first. Expected figures follow from replaying a symbol's trades by
// date, so the order and dates of the recorded trades matter in nearly every test.
class InvestmentCommandsTest : public testing::DispatchTest {
 protected:
  int64_t broker = add_account("Broker", "investment");

  // Fills in the account only when the input lacks one, so a test can still aim at another
  // account.
  json record(json input) {
    if (!input.contains("accountId")) input["accountId"] = broker;
    return ok("record_investment_transaction", json{{"input", input}});
  }
  // Gives the error text of the call. An accepted input gives an empty text, which the bank-fed
  // test relies on.
  std::string record_error(json input) {
    if (!input.contains("accountId")) input["accountId"] = broker;
    return call("record_investment_transaction", json{{"input", input}}).error();
  }
  // Sends no amount, since the command works it out as shares times price plus fee. The default
  // date reappears as the expected price date and lot date in other tests.
  json buy(std::string_view symbol, double shares, double price, double fee = 0,
           std::string_view date = "2024-02-15") {
    return record({{"date", date}, {"txnType", "buy"}, {"symbol", symbol}, {"shares", shares}, {"price", price},
                   {"fee", fee}});
  }
  // Asks for the list anew on each call, so the answer reflects the latest command. The symbol
  // must be given as stored, in upper case. A missing position comes back as JSON null, which the
  // tests use to check that a row is gone.
  json holding(std::string_view symbol) {
    for (const json& h : ok("list_holdings", json{{"accountId", broker}})) {
      if (h["symbol"] == symbol) return h;
    }
    return json();
  }
  // Reads the stored column directly, so it shows what the commands wrote and not a total computed
  // on reading.
  double balance() { return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {broker}); }
};

TEST_F(InvestmentCommandsTest, StoresTheNumbersEachTypeKeeps) {
  // A buy costs 10 * 100 + 5 = 1005 whatever amount is sent, and a sell brings 4 * 120 - 2 = 478.
  // A reinvest stays at 2 * 50 = 100, with its fee stored but not added. A dividend keeps the
  // given amount and drops shares and price; a split keeps only its ratio, in shares.
  const struct {
    json input;
    double shares, price, fee, amount;
  } cases[] = {
      {{{"txnType", "buy"}, {"shares", 10}, {"price", 100}, {"fee", 5}, {"amount", 1}}, 10, 100, 5, 1005},
      {{{"txnType", "sell"}, {"shares", 4}, {"price", 120}, {"fee", 2}}, 4, 120, 2, 478},
      {{{"txnType", "reinvest"}, {"shares", 2}, {"price", 50}, {"fee", 1}}, 2, 50, 1, 100},
      {{{"txnType", "div"}, {"shares", 3}, {"price", 9}, {"amount", 12.5}}, 0, 0, 0, 12.5},
      {{{"txnType", "split"}, {"shares", 2}, {"price", 7}, {"amount", 9}}, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    json input = c.input;
    input["date"] = "2024-03-01";
    // The padded lower-case symbol shows that it is trimmed and upper-cased before it is stored.
    input["symbol"] = "  vti ";
    const json stored = record(input);
    EXPECT_EQ(stored["symbol"], "VTI");
    EXPECT_EQ(stored["shares"], c.shares);
    EXPECT_EQ(stored["price"], c.price);
    EXPECT_EQ(stored["fee"], c.fee);
    EXPECT_EQ(stored["amount"], c.amount);
    EXPECT_TRUE(stored["memo"].is_null());
    EXPECT_TRUE(stored["linkedTransactionId"].is_null());
    EXPECT_TRUE(stored["createdAt"].is_string());
    EXPECT_TRUE(stored["updatedAt"].is_string());
  }
  // The array form with only the four required fields.
  const json short_form =
      ok("record_investment_transaction", json{{"input", json::array({broker, "2024-03-02", "div", "BND"})}});
  // The array gives account, date, type and symbol by position; an amount left out of a dividend
  // is stored as 0.
  EXPECT_EQ(short_form["amount"], 0);
  // Leaving the fee out is accepted, but an explicit null is refused.
  EXPECT_EQ(call("record_investment_transaction",
                 json{{"input", {{"accountId", broker}, {"date", "2024-03-02"}, {"txnType", "div"}, {"symbol", "X"},
                                 {"fee", nullptr}}}})
                .ok,
            false);
}

TEST_F(InvestmentCommandsTest, ChecksInTheirOrder) {
  const int64_t checking = add_account("Checking");
  const json good = {{"date", "2024-03-01"}, {"txnType", "buy"}, {"symbol", "VTI"}, {"shares", 1}, {"price", 1}};
  // Lays the changes over a valid buy, so a case fails only for the faults it names.
  auto with = [&](json changes) {
    json input = good;
    input.update(changes);
    return input;
  };
  // Read downwards, the table gives the order: symbol, date, type, fee, shares, price or split
  // ratio, then the account. Most cases carry a second fault from further down, so {shares 0,
  // price -1} must complain about the shares. The type is case-sensitive, unlike the reserved
  // symbol, and the date needs both zero padding and a real month.
  const struct {
    json input;
    const char* error;
  } cases[] = {
      // Each fault shadows every later one.
      {with({{"symbol", " \t"}, {"date", "bad"}}), "Validation error: Symbol cannot be empty"},
      {with({{"symbol", "$cash"}, {"date", "bad"}}),
       "Validation error: This symbol is reserved for uninvested cash. Choose a different symbol."},
      {with({{"date", "2024-1-5"}, {"txnType", "Buy"}}),
       "Validation error: Invalid date: 2024-1-5 (expected YYYY-MM-DD)"},
      {with({{"date", "2024-13-01"}}), "Validation error: Invalid date: 2024-13-01 (expected YYYY-MM-DD)"},
      {with({{"txnType", "Buy"}, {"fee", -1}}),
       "Validation error: Invalid transaction type: Buy (expected buy, sell, div, reinvest or split)"},
      {with({{"txnType", "div"}, {"fee", -0.01}}), "Validation error: Fee cannot be negative"},
      {with({{"shares", 0}, {"price", -1}}), "Validation error: Shares must be greater than zero"},
      {with({{"price", -1}, {"accountId", 4242}}), "Validation error: Price cannot be negative"},
      {with({{"txnType", "split"}, {"shares", 0}}),
       "Validation error: Split ratio must be greater than zero (e.g. 2 for a 2:1 split, 0.1 for 1:10 reverse)"},
      {with({{"accountId", 4242}}), "Validation error: Account 4242 does not exist"},
      {with({{"accountId", checking}}), "Validation error: Holdings can only be added to investment accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    EXPECT_EQ(record_error(c.input), c.error);
  }
  // A refused trade leaves neither a transaction nor a holdings row behind.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM holdings"), 0);
}

TEST_F(InvestmentCommandsTest, LinksATradeToOneSyncedBankRow) {
  const int64_t other = add_account("Other", "investment");
  const int64_t bank_row = add_transaction(broker, "2024-03-01", -1000);
  // The bank id is what marks a row as synced. The typed row below gets none, which is why it
  // can't be linked.
  exec("UPDATE transactions SET bank_transaction_id = 'fit-1' WHERE id = ?1", {bank_row});
  const int64_t typed_row = add_transaction(broker, "2024-03-01", -500);
  const int64_t foreign_row = add_transaction(other, "2024-03-01", -500);
  exec("UPDATE transactions SET bank_transaction_id = 'fit-2' WHERE id = ?1", {foreign_row});

  const json trade = {{"date", "2024-03-01"}, {"txnType", "buy"}, {"symbol", "VTI"}, {"shares", 10}, {"price", 100}};
  auto linked = [&](int64_t id) {
    json input = trade;
    input["linkedTransactionId"] = id;
    return input;
  };
  // Three ways to be unfit give one and the same message: a row without a bank id, a synced row of
  // another account, and an id that doesn't exist.
  for (int64_t id : {typed_row, foreign_row, int64_t{987654}}) {
    EXPECT_EQ(record_error(linked(id)),
              "Validation error: Only synced bank transactions on this account can be recorded as trades.");
  }
  const json first = record(linked(bank_row));
  EXPECT_EQ(first["linkedTransactionId"], bank_row);
  EXPECT_EQ(record_error(linked(bank_row)), "Validation error: This bank transaction is already recorded as a trade.");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions"), 1);
  EXPECT_EQ(holding("VTI")["shares"], 10);  // the failed second trade was rolled back whole

  EXPECT_EQ(ok("list_linked_cash_transactions", json{{"accountId", broker}}),
            json::array({{{"transactionId", bank_row}, {"investmentTransactionId", first["id"]}}}));
  // Deleting the cash row unlinks the trade.
  exec("DELETE FROM transactions WHERE id = ?1", {bank_row});
  // The trade itself stays in the list; only its link becomes null.
  EXPECT_TRUE(ok("list_investment_transactions", json{{"accountId", broker}})[0]["linkedTransactionId"].is_null());
}

TEST_F(InvestmentCommandsTest, HandKeptAccountFollowsItsPositions) {
  buy("VTI", 10, 100, 5);
  const json vti = holding("VTI");
  EXPECT_EQ(vti["source"], "manual");
  // The fee goes into the cost but not the value: 10 * 100 = 1000 against 1000 + 5 = 1005. No cash
  // row is made for such an account, so the balance is just the positions' value.
  EXPECT_EQ(vti["marketValue"], 1000);
  EXPECT_EQ(vti["costBasis"], 1005);
  EXPECT_EQ(vti["priceAsOf"], "2024-02-15");
  EXPECT_TRUE(holding("$CASH").is_null());
  EXPECT_EQ(balance(), 1000);
}

TEST_F(InvestmentCommandsTest, BankFedAccountMovesValueThroughItsCashRow) {
  // A position with a remote id, together with the cash row below, makes up the bank-fed state.
  // Their values add up to 5700, the total that must hold throughout.
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id) "
         "VALUES (?1, 'BND', 10, 70, 700, 'simplefin', 'rh-1')",
         {broker});
  insert("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
         "VALUES (?1, '$CASH', 'Uninvested cash', 5000, 1.0, 5000, 'cash')",
         {broker});
  const json trade = buy("VTI", 10, 100, 5);
  EXPECT_EQ(holding("VTI")["marketValue"], 1000);
  // Cash gives up the market value of the new position and not its fee: 5000 - 1000 = 4000, not
  // 3995. The balance is then 1000 + 700 + 4000 = 5700.
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
  EXPECT_EQ(holding("$CASH")["shares"], 4000);
  EXPECT_EQ(balance(), 5700);

  // A trade of the bank's own position writes only its basis.
  buy("BND", 2, 80, 0, "2024-02-16");
  // The basis is 2 * 80 = 160, while the bank's own value of 700 stands and no cash moves.
  EXPECT_EQ(holding("BND")["costBasis"], 160);
  EXPECT_EQ(holding("BND")["marketValue"], 700);
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);

  ASSERT_TRUE(call("delete_investment_transaction", json{{"id", trade["id"]}}).ok);
  EXPECT_TRUE(holding("VTI").is_null());
  // Deleting the buy hands its 1000 back to cash, 4000 + 1000 = 5000, so the balance doesn't
  // change.
  EXPECT_EQ(holding("$CASH")["marketValue"], 5000);
  EXPECT_EQ(balance(), 5700);

  // An ordinary symbol is accepted here, shown by the empty error text.
  EXPECT_EQ(record_error({{"date", "2024-03-01"}, {"txnType", "buy"}, {"symbol", "VTI"}, {"shares", 1},
                          {"price", 1}, {"accountId", broker}}),
            "");
  // With the row renamed, CASHX passes the reserved-symbol check. The trade is still refused
  // because the row is known by its source and not by its symbol alone.
  exec("UPDATE holdings SET symbol = 'CASHX' WHERE source = 'cash'");
  EXPECT_EQ(record_error({{"date", "2024-03-01"}, {"txnType", "buy"}, {"symbol", "cashx"}, {"shares", 1},
                          {"price", 1}}),
            "Validation error: Cannot record trades against the cash sleeve.");
}

// A split changes how many shares there are, not what they are worth: the
// price is divided once, and taking the split away again multiplies it back.
TEST_F(InvestmentCommandsTest, SplitsKeepThePositionsValue) {
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id) "
         "VALUES (?1, 'BND', 10, 70, 700, 'simplefin', 'rh-1')",
         {broker});
  insert("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
         "VALUES (?1, '$CASH', 'Uninvested cash', 5000, 1.0, 5000, 'cash')",
         {broker});
  // Value is the same on both sides of each split: 10 * 100 = 20 * 50, 100 * 2 = 10 * 20 and 9 *
  // 30 = 27 * 10. The ratio 0.1 is a reverse split, leaving fewer and dearer shares.
  const struct {
    const char* symbol;
    double shares, price, ratio, split_shares, split_price;
  } cases[] = {{"VTI", 10, 100, 2, 20, 50}, {"REV", 100, 2, 0.1, 10, 20}, {"TRI", 9, 30, 3, 27, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    // Earlier rounds leave their buys in the account, so the starting cash is read each time:
    // 5000, then 4000, then 3800.
    const double cash = holding("$CASH")["marketValue"];
    buy(c.symbol, c.shares, c.price, 0, "2024-01-10");
    const double value = c.shares * c.price;
    EXPECT_EQ(holding("$CASH")["marketValue"], cash - value);
    const double total = balance();

    const json split = record({{"date", "2024-02-01"}, {"txnType", "split"}, {"symbol", c.symbol}, {"shares", c.ratio}});
    // Ratios such as 0.1 have no exact binary form, so these checks allow for rounding.
    EXPECT_DOUBLE_EQ(holding(c.symbol)["shares"], c.split_shares);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["price"], c.split_price);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["marketValue"], value);
    // The divided price takes the split's date, in place of the buy's.
    EXPECT_EQ(holding(c.symbol)["priceAsOf"], "2024-02-01");
    EXPECT_DOUBLE_EQ(holding("$CASH")["marketValue"], cash - value);
    EXPECT_DOUBLE_EQ(balance(), total);

    // A later recompute (a dividend) finds the price divided already.
    record({{"date", "2024-03-01"}, {"txnType", "div"}, {"symbol", c.symbol}, {"amount", 4}});
    EXPECT_DOUBLE_EQ(holding(c.symbol)["shares"], c.split_shares);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["price"], c.split_price);

    // Without a newer price, deleting the split gives the old position back.
    ASSERT_TRUE(call("delete_investment_transaction", json{{"id", split["id"]}}).ok);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["shares"], c.shares);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["price"], c.price);
    EXPECT_DOUBLE_EQ(holding(c.symbol)["marketValue"], value);
    EXPECT_DOUBLE_EQ(holding("$CASH")["marketValue"], cash - value);
    EXPECT_DOUBLE_EQ(balance(), total);
  }
}

TEST_F(InvestmentCommandsTest, SplitsMeetLaterTradesPricesAndEdits) {
  buy("VTI", 10, 100, 0, "2024-01-10");
  const json split = record({{"date", "2024-02-01"}, {"txnType", "split"}, {"symbol", "VTI"}, {"shares", 2}});
  // Every update in this test edits the same split row; fields left out keep their stored values.
  auto update = [&](json input) {
    input["id"] = split["id"];
    return call("update_investment_transaction", json{{"input", input}});
  };
  // A different ratio: multiplied back, divided by the new one.
  ASSERT_TRUE(update({{"shares", 4}}).ok);
  // From 20 shares at 50 the split is undone to 10 at 100, then applied as 4: 40 shares at 25.
  EXPECT_DOUBLE_EQ(holding("VTI")["shares"], 40);
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 25);
  // A split moved before the buy no longer divides it; moved back it does again.
  ASSERT_TRUE(update({{"date", "2024-01-05"}}).ok);
  // On January 5 nothing was held yet, so the split has no shares to multiply and the buy of
  // January 10 stands as entered.
  EXPECT_DOUBLE_EQ(holding("VTI")["shares"], 10);
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 100);
  ASSERT_TRUE(update({{"date", "2024-02-01"}, {"shares", 2}}).ok);
  EXPECT_DOUBLE_EQ(holding("VTI")["shares"], 20);
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 50);
  EXPECT_DOUBLE_EQ(balance(), 1000);

  // A split the same day as the buy, recorded after it, divides its price.
  buy("SAME", 10, 100, 0, "2024-01-10");
  // Both trades carry the same date, so the order of recording decides and the split comes second.
  record({{"date", "2024-01-10"}, {"txnType", "split"}, {"symbol", "SAME"}, {"shares", 2}});
  EXPECT_DOUBLE_EQ(holding("SAME")["shares"], 20);
  EXPECT_DOUBLE_EQ(holding("SAME")["price"], 50);

  // A price given after the split is a price of the new shares: never divided.
  ASSERT_TRUE(call("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 55},
                                             {"asOf", "2024-02-10"}})
                  .ok);
  record({{"date", "2024-03-01"}, {"txnType", "div"}, {"symbol", "VTI"}, {"amount", 4}});
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 55);
  // The 20 shares after the split are valued at the given price: 20 * 55 = 1100.
  EXPECT_DOUBLE_EQ(holding("VTI")["marketValue"], 1100);

  // A trade after the split prices the new shares; a split before a buy of
  // the same symbol leaves that buy's price alone when it goes.
  buy("VTI", 5, 60, 0, "2024-03-05");
  // The split shares and the new ones add up to 20 + 5 = 25, and the newest trade sets the price
  // for all of them.
  EXPECT_DOUBLE_EQ(holding("VTI")["shares"], 25);
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 60);
  ASSERT_TRUE(call("delete_investment_transaction", json{{"id", split["id"]}}).ok);
  // Without the split the history holds 10 + 5 = 15 shares. The price of 60 dates from after the
  // split, so it isn't multiplied back.
  EXPECT_DOUBLE_EQ(holding("VTI")["shares"], 15);
  EXPECT_DOUBLE_EQ(holding("VTI")["price"], 60);

  // A stored price older than the split: divided and dated on the split.
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of, source) "
         "VALUES (?1, 'OLD', 10, 30, 300, '2024-01-20', 'quote')",
         {broker});
  buy("OLD", 10, 25, 0, "2024-01-15");
  EXPECT_DOUBLE_EQ(holding("OLD")["marketValue"], 300);
  record({{"date", "2024-02-01"}, {"txnType", "split"}, {"symbol", "OLD"}, {"shares", 3}});
  // Tripled shares at a third of the quoted price: 30 * 10 = 300.
  EXPECT_DOUBLE_EQ(holding("OLD")["shares"], 30);
  EXPECT_DOUBLE_EQ(holding("OLD")["price"], 10);
  EXPECT_EQ(holding("OLD")["priceAsOf"], "2024-02-01");
  EXPECT_DOUBLE_EQ(holding("OLD")["marketValue"], 300);
}

// Taking away the trades of a position that still has a dividend takes the
// shares too; the position's value returns to the cash sleeve where there is one.
TEST_F(InvestmentCommandsTest, ARemovedTradeTakesItsSharesWithIt) {
  const struct {
    const char* name;
    bool bank_fed;
  } accounts[] = {{"kept by hand", false}, {"bank-fed", true}};
  for (const auto& a : accounts) {
    SCOPED_TRACE(a.name);
    // The three corrections each take the buy away from VTI in their own way: removing it, giving
    // it to another symbol, or turning it into a dividend.
    for (const char* correction : {"delete", "move", "retype"}) {
      SCOPED_TRACE(correction);
      // All six runs share one account, so positions and trades of the previous run must go first.
      exec("DELETE FROM holdings; DELETE FROM investment_transactions");
      if (a.bank_fed) {
        insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id) "
               "VALUES (?1, 'BND', 10, 70, 700, 'simplefin', 'rh-1')",
               {broker});
        insert("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
               "VALUES (?1, '$CASH', 'Uninvested cash', 5000, 1.0, 5000, 'cash')",
               {broker});
      }
      const double before = a.bank_fed ? 5700 : 0;
      const json trade = buy("VTI", 10, 100, 0, "2024-01-10");
      record({{"date", "2024-03-01"}, {"txnType", "div"}, {"symbol", "VTI"}, {"amount", 4}});
      EXPECT_DOUBLE_EQ(balance(), a.bank_fed ? before : 1000);

      // A std::string makes the comparisons below go by text and not by pointer.
      const std::string c = correction;
      testing::Answer done =
          c == "delete" ? call("delete_investment_transaction", json{{"id", trade["id"]}})
          : c == "move" ? call("update_investment_transaction", json{{"input", {{"id", trade["id"]}, {"symbol", "VOO"}}}})
                        : call("update_investment_transaction",
                               json{{"input", {{"id", trade["id"]}, {"txnType", "div"}, {"amount", 10}}}});
      ASSERT_TRUE(done.ok) << done.json;
      const json vti = holding("VTI");
      // The dividend still names VTI, so the row stays, but with no shares, no value and no basis.
      EXPECT_EQ(vti["shares"], 0);
      EXPECT_EQ(vti["marketValue"], 0);
      EXPECT_TRUE(vti["costBasis"].is_null());
      const double moved = c == "move" ? 1000 : 0;  // the buy now counts once, under VOO
      // The bank-fed total stays at 5700 whichever correction is made. The hand-kept account has
      // no cash row to take the value, so it drops to 0 unless VOO now holds the 1000.
      EXPECT_DOUBLE_EQ(balance(), a.bank_fed ? before : moved);
      if (a.bank_fed) {
        EXPECT_DOUBLE_EQ(holding("$CASH")["marketValue"], 5000 - moved);
      }
    }
  }
}

TEST_F(InvestmentCommandsTest, UpdatesMergeIntoTheStoredRow) {
  const json stored = record({{"date", "2024-02-15"}, {"txnType", "buy"}, {"symbol", "VTI"}, {"shares", 10},
                              {"price", 100}, {"fee", 5}, {"memo", "first"}});
  const int64_t id = stored["id"];
  auto update = [&](json input) {
    input["id"] = id;
    return call("update_investment_transaction", json{{"input", input}});
  };
  // Only the id is sent, so every field must come back as stored.
  json kept = json::parse(update({}).json);
  EXPECT_EQ(kept["memo"], "first");
  // An explicit null clears the memo, whereas leaving it out keeps it.
  json cleared = json::parse(update({{"memo", nullptr}}).json);
  EXPECT_TRUE(cleared["memo"].is_null());
  EXPECT_EQ(cleared["shares"], 10);
  EXPECT_EQ(cleared["date"], "2024-02-15");
  json amount_only = json::parse(update({{"amount", 1}}).json);
  // A buy's amount is always worked out again, 10 * 100 + 5 = 1005, so the 1 that was sent has no
  // effect.
  EXPECT_EQ(amount_only["amount"], 1005);

  EXPECT_EQ(update({{"date", "2024-1-5"}}).error(), "Validation error: Invalid date: 2024-1-5 (expected YYYY-MM-DD)");
  EXPECT_EQ(update({{"txnType", "lifo"}}).error(),
            "Validation error: Invalid transaction type: lifo (expected buy, sell, div, reinvest or split)");
  EXPECT_EQ(update({{"symbol", "$Cash"}}).error(),
            "Validation error: This symbol is reserved for uninvested cash. Choose a different symbol.");
  // Updates check in the same order as recording, so the fee is reported before the shares.
  EXPECT_EQ(update({{"fee", -1}, {"shares", 0}}).error(), "Validation error: Fee cannot be negative");
  EXPECT_EQ(update({{"shares", 0}}).error(), "Validation error: Shares must be greater than zero");
  EXPECT_EQ(call("update_investment_transaction", json{{"input", {{"id", 999}}}}).error(),
            "Not found: Investment transaction 999 not found");

  // Moving the only buy to VOO: VOO's row is made, VTI's goes.
  json moved = json::parse(update({{"symbol", " voo"}, {"price", 110}}).json);
  EXPECT_EQ(moved["symbol"], "VOO");
  // Shares and fee come from the stored row and the price from the update: 10 * 110 + 5 = 1105,
  // while the market value leaves the fee out at 1100.
  EXPECT_EQ(moved["amount"], 1105);
  EXPECT_TRUE(holding("VTI").is_null());
  EXPECT_EQ(holding("VOO")["marketValue"], 1100);
  EXPECT_EQ(balance(), 1100);

  // Moving the only dividend of a hand-entered position leaves its row, untracked.
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, cost_basis) "
         "VALUES (?1, 'BND', 5, 20, 100, 90)",
         {broker});
  const json div = record({{"date", "2024-02-20"}, {"txnType", "div"}, {"symbol", "BND"}, {"amount", 3}});
  ASSERT_TRUE(call("update_investment_transaction", json{{"input", {{"id", div["id"]}, {"symbol", "VOO"}}}}).ok);
  // No buy ever stood behind these 5 shares, so the moved dividend doesn't take them away, unlike
  // the shares of a removed trade.
  EXPECT_EQ(holding("BND")["shares"], 5);
  EXPECT_TRUE(holding("BND")["costBasis"].is_null());
}

TEST_F(InvestmentCommandsTest, DeletesAndTheLastDividend) {
  EXPECT_EQ(call("delete_investment_transaction", json{{"id", 77}}).error(),
            "Not found: Investment transaction 77 not found");
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, cost_basis) "
         "VALUES (?1, 'BND', 5, 20, 100, 90)",
         {broker});
  const json div = record({{"date", "2024-02-20"}, {"txnType", "div"}, {"symbol", "BND"}, {"amount", 3}});
  // Once a symbol has a recorded trade its basis comes from the history, and a dividend alone
  // gives none, so the entered 90 is lost.
  EXPECT_TRUE(holding("BND")["costBasis"].is_null());
  // Puts a basis back, so that the null found after the delete is the delete's own doing.
  exec("UPDATE holdings SET cost_basis = 90");
  ASSERT_TRUE(call("delete_investment_transaction", json{{"id", div["id"]}}).ok);
  EXPECT_EQ(holding("BND")["shares"], 5);
  EXPECT_TRUE(holding("BND")["costBasis"].is_null());
}

TEST_F(InvestmentCommandsTest, CostBasisMethodIsCheckedStoredAndApplied) {
  buy("VTI", 10, 100, 0, "2023-01-10");
  buy("VTI", 10, 120, 0, "2023-02-10");
  record({{"date", "2024-03-01"}, {"txnType", "sell"}, {"symbol", "VTI"}, {"shares", 15}, {"price", 130}, {"fee", 3}});
  // First in, first out uses up the 10 shares at 100 and 5 of those at 120, leaving 5 * 120 = 600.
  // The sale's price and fee play no part in what remains.
  EXPECT_EQ(holding("VTI")["costBasis"], 600);
  // No method has been set yet, so this is the default.
  EXPECT_EQ(ok("get_cost_basis_method", json{{"accountId", broker}}), "fifo");

  EXPECT_EQ(call("set_cost_basis_method", json{{"accountId", broker}, {"method", "lifo"}}).error(),
            "Validation error: Invalid cost-basis method: lifo (expected fifo, average or specific)");
  EXPECT_EQ(call("set_cost_basis_method", json{{"accountId", 4242}, {"method", "fifo"}}).error(),
            "Validation error: Account 4242 does not exist");
  ASSERT_TRUE(call("set_cost_basis_method", json{{"accountId", broker}, {"method", " Average "}}).ok);
  EXPECT_EQ(ok("get_cost_basis_method", json{{"accountId", broker}}), "average");
  // Setting the method recomputes the stored basis at once. The average is 2200 / 20 = 110 a
  // share, so 5 * 110 = 550; the padded, capitalised name was accepted and stored in plain form.
  EXPECT_EQ(holding("VTI")["costBasis"], 550);
  ASSERT_TRUE(call("set_cost_basis_method", json{{"accountId", broker}, {"method", "specific"}}).ok);
  // The sale names no lot, and the 500 left means 5 shares at 100: the later, dearer lot was used
  // up first.
  EXPECT_EQ(holding("VTI")["costBasis"], 500);
  EXPECT_EQ(call("get_cost_basis_method", json{{"accountId", add_account("Checking")}}).error(),
            "Validation error: Holdings can only be added to investment accounts");
}

TEST_F(InvestmentCommandsTest, PositionDetailRecomputesFromHistory) {
  buy("VTI", 10, 100, 5);
  // Sets the stored value apart from what the trades imply, to tell the two sources apart. The
  // gain is then 1500 - 1005 = 495, and the lot costs 1005 / 10 = 100.5 a share with the fee
  // spread over it.
  exec("UPDATE holdings SET market_value = 1500 WHERE symbol = 'VTI'");
  const json detail = ok("get_position_detail", json{{"accountId", broker}, {"symbol", " vti "}});
  EXPECT_EQ(detail, json::parse(R"({"accountId":)" + std::to_string(broker) +
                                R"(,"symbol":"VTI","method":"fifo","shares":10,"costBasis":1005,"marketValue":1500,)"
                                R"("unrealizedGain":495,"openLots":[{"openDate":"2024-02-15","shares":10,)"
                                R"("costPerShare":100.5}],"realized":[]})"));

  record({{"date", "2024-02-20"}, {"txnType", "div"}, {"symbol", "DIVO"}, {"amount", 3}});
  const json div = ok("get_position_detail", json{{"accountId", broker}, {"symbol", "DIVO"}});
  EXPECT_TRUE(div["costBasis"].is_null());
  EXPECT_TRUE(div["marketValue"].is_null());
  EXPECT_TRUE(div["unrealizedGain"].is_null());

  // Without a holdings row there is no market value and so no gain, but the basis still comes from
  // the trades.
  exec("DELETE FROM holdings WHERE symbol = 'VTI'");
  const json no_row = ok("get_position_detail", json{{"accountId", broker}, {"symbol", "VTI"}});
  EXPECT_TRUE(no_row["marketValue"].is_null());
  EXPECT_TRUE(no_row["unrealizedGain"].is_null());
  EXPECT_EQ(no_row["costBasis"], 1005);

  // A symbol that was never traded gives an empty position and no error, unlike a blank symbol or
  // an unknown account.
  const json none = ok("get_position_detail", json{{"accountId", broker}, {"symbol", "NONE"}});
  EXPECT_EQ(none["shares"], 0);
  EXPECT_TRUE(none["openLots"].empty());
  EXPECT_TRUE(none["costBasis"].is_null());
  EXPECT_EQ(call("get_position_detail", json{{"accountId", broker}, {"symbol", " "}}).error(),
            "Validation error: Symbol cannot be empty");
  EXPECT_EQ(call("get_position_detail", json{{"accountId", 4242}, {"symbol", "VTI"}}).error(),
            "Validation error: Account 4242 does not exist");
}

TEST_F(InvestmentCommandsTest, ListsNewestFirst) {
  // Two buys share March 1 so that the date alone can't order them; the one recorded later, c,
  // must come before a.
  const json a = buy("VTI", 1, 1, 0, "2024-03-01");
  const json b = buy("VTI", 1, 1, 0, "2024-03-02");
  const json c = buy("VTI", 1, 1, 0, "2024-03-01");
  const json d = buy("BND", 1, 1, 0, "2024-03-05");
  auto ids = [](const json& list) {
    std::vector<int64_t> out;
    for (const json& r : list) out.push_back(r["id"]);
    return out;
  };
  EXPECT_EQ(ids(ok("list_investment_transactions", json{{"accountId", broker}, {"symbol", " vti"}})),
            (std::vector<int64_t>{b["id"], c["id"], a["id"]}));
  // A null symbol means no filter, while an empty one is refused below.
  EXPECT_EQ(ids(ok("list_investment_transactions", json{{"accountId", broker}, {"symbol", nullptr}})),
            (std::vector<int64_t>{d["id"], b["id"], c["id"], a["id"]}));
  // An unknown account gives an empty list here, where recording a trade or asking for a
  // position's detail reports an error.
  EXPECT_EQ(ok("list_investment_transactions", json{{"accountId", 4242}}), json::array());
  EXPECT_EQ(call("list_investment_transactions", json{{"accountId", broker}, {"symbol", ""}}).error(),
            "Validation error: Symbol cannot be empty");
}

}  // namespace
}  // namespace quillora::commands
