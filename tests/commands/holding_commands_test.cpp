// The holding and price commands through the dispatcher on a real ledger:
// the rows they write, their checks in order, the cash sleeve and the
// uninvested-cash row's identity.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/calendar.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Fixture with one investment account per test, named broker. Tests act through the dispatcher,
// and the helpers that insert rows with SQL set up what a bank feed or earlier trades would have
// left, so a command meets rows it did not write itself.
class HoldingCommandsTest : public testing::DispatchTest {
 protected:
  // An investment account, because create_holding refuses any other type. The initializer runs
  // after the base class is constructed, which add_account depends on.
  int64_t broker = add_account("Broker", "investment");

  // The account is filled in only when the caller left it out, so error cases can name a missing
  // or unsuitable one.
  testing::Answer create(json args) {
    if (!args.contains("accountId")) args["accountId"] = broker;
    return call("create_holding", args);
  }
  // Success is not checked here, so use it only where the holding is expected to be created; error
  // cases go through create.
  json created(json args) { return json::parse(create(std::move(args)).json); }
  // update_holding takes its fields inside an "input" object, whereas create_holding takes them at
  // the top level.
  testing::Answer update(json input) { return call("update_holding", json{{"input", input}}); }
  // An account of 0 means broker. A symbol that is not listed gives a null json, which tests use
  // to show that no such row exists; indexing that null yields another null, so a value comparison
  // fails instead of throwing.
  json holding(std::string_view symbol, int64_t account = 0) {
    for (const json& h : ok("list_holdings", json{{"accountId", account ? account : broker}})) {
      if (h["symbol"] == symbol) return h;
    }
    return json();
  }
  // The 'simplefin' source marks the row as coming from the bank, and one such row is what makes
  // the account bank-fed in these tests. The remote id is built from the symbol, so BND gets
  // "rh-BND". Without a price the column is NULL.
  int64_t bank_row(std::string_view symbol, double shares, std::optional<double> price, double value) {
    return insert(
        "INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'simplefin', 'rh-' || ?2)",
        {broker, symbol, shares, price, value});
  }
  // One amount fills both shares and market value at a price of 1, which keeps shares times price
  // equal to the value.
  int64_t cash_row(double amount) {
    return insert(
        "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
        "VALUES (?1, '$CASH', 'Uninvested cash', ?2, 1.0, ?2, 'cash')",
        {broker, amount});
  }
  // Adds only the transaction, without touching any holding, so a symbol can have history in an
  // account that does not hold it.
  void trade(std::string_view symbol, int64_t account = 0) {
    insert("INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price) "
           "VALUES (?1, '2024-01-02', 'buy', ?2, 1, 10)",
           {account ? account : broker, symbol});
  }
  double balance() { return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {broker}); }
};

TEST_F(HoldingCommandsTest, CreateChecksInOrderAndWritesAManualRow) {
  const int64_t checking = add_account("Checking");
  // Most cases break more than one rule, and the message shows which check comes first: a blank or
  // reserved symbol wins over negative shares, and negative shares win over a missing account.
  const struct {
    json args;
    const char* error;
  } cases[] = {
      {{{"symbol", "  "}, {"shares", -1}}, "Validation error: Symbol cannot be empty"},
      {{{"symbol", "$cash"}, {"shares", -1}},
       "Validation error: This symbol is reserved for uninvested cash. Choose a different symbol."},
      {{{"symbol", "VTI"}, {"shares", -1}, {"accountId", 4242}}, "Validation error: Shares cannot be negative"},
      {{{"symbol", "VTI"}, {"shares", 1}, {"accountId", 4242}}, "Validation error: Account 4242 does not exist"},
      {{{"symbol", "VTI"}, {"shares", 1}, {"accountId", checking}},
       "Validation error: Holdings can only be added to investment accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(create(c.args).error(), c.error);
  }

  // The symbol is trimmed and put in capitals, while the description keeps its spaces. Zero shares
  // are allowed, and without a price the value is 0 and there is no price date.
  const json bare = created({{"symbol", " vti "}, {"description", " Total market "}, {"shares", 0}});
  EXPECT_EQ(bare["symbol"], "VTI");
  EXPECT_EQ(bare["description"], " Total market ");
  EXPECT_TRUE(bare["price"].is_null());
  EXPECT_EQ(bare["marketValue"], 0);
  EXPECT_TRUE(bare["priceAsOf"].is_null());
  EXPECT_TRUE(bare["costBasis"].is_null());
  EXPECT_EQ(bare["source"], "manual");
  std::vector<std::string> keys;
  for (const auto& [key, value] : bare.items()) keys.push_back(key);
  // Pins the shape of the answer: adding or dropping a field means changing this count.
  EXPECT_EQ(keys.size(), 13u);
  EXPECT_TRUE(bare["createdAt"].is_string());
  EXPECT_TRUE(bare["updatedAt"].is_string());

  // 3 shares at 10 make 30. Giving a price also dates it today, unlike the unpriced row above.
  // That row is worth 0, so the account balance is 30 as well.
  const json priced = created({{"symbol", "BND"}, {"shares", 3}, {"price", 10}});
  EXPECT_EQ(priced["marketValue"], 30);
  EXPECT_EQ(priced["priceAsOf"], platform::local_today());
  EXPECT_EQ(balance(), 30);
  EXPECT_TRUE(holding("$CASH").is_null());  // a hand-kept account has no sleeve

  // The duplicate check runs on the normalized symbol, so "vti" collides with VTI. It looks at one
  // account only, as the next create shows.
  EXPECT_EQ(create({{"symbol", "vti"}, {"shares", 1}}).error(),
            "Validation error: You already hold VTI in this account; edit it instead");
  const int64_t other = add_account("Other", "investment");
  EXPECT_TRUE(create({{"symbol", "VTI"}, {"shares", 1}, {"accountId", other}}).ok);
}

// In a bank-fed account the total stays at 5700 and every change in a position is balanced by the
// cash row. Buying 10 at 100 takes 1000 and leaves 4000, repricing to 110 takes another 100, and
// deleting gives back the whole 1100.
TEST_F(HoldingCommandsTest, BankFedAccountPaysFromItsCashRow) {
  bank_row("BND", 10, 70, 700);
  cash_row(5000);
  const json vti = created({{"symbol", "VTI"}, {"shares", 10}, {"price", 100}});
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
  ASSERT_TRUE(update({{"id", vti["id"]}, {"price", 110}}).ok);
  EXPECT_EQ(holding("$CASH")["marketValue"], 3900);
  ASSERT_TRUE(call("delete_holding", json{{"id", vti["id"]}}).ok);
  EXPECT_EQ(holding("$CASH")["marketValue"], 5000);
  EXPECT_EQ(balance(), 5700);
}

// A field left out keeps its value, an explicit null clears it, and a value replaces it. The steps
// build on one another, so their order matters.
TEST_F(HoldingCommandsTest, UpdateFollowsEachFieldsThreeStates) {
  const json vti = created({{"symbol", "VTI"}, {"description", "Total"}, {"shares", 10}, {"price", 100}});
  const int64_t id = vti["id"];
  // The price date is moved into the past so that an unwanted refresh to today would show up in
  // the steps below.
  exec("UPDATE holdings SET price_as_of = '2024-01-01' WHERE id = ?1", {id});

  json same = json::parse(update({{"id", id}}).json);
  EXPECT_EQ(same["description"], "Total");
  EXPECT_EQ(same["price"], 100);
  EXPECT_EQ(same["priceAsOf"], "2024-01-01");
  // 4 shares at the stored price of 100 make 400. The date belongs to the price, so changing only
  // the shares leaves it alone.
  json shares = json::parse(update({{"id", id}, {"shares", 4}}).json);
  EXPECT_EQ(shares["marketValue"], 400);
  EXPECT_EQ(shares["priceAsOf"], "2024-01-01");
  // Clearing the price clears its date too and brings the value down to 0.
  json cleared = json::parse(update({{"id", id}, {"description", nullptr}, {"price", nullptr}}).json);
  EXPECT_TRUE(cleared["description"].is_null());
  EXPECT_TRUE(cleared["price"].is_null());
  EXPECT_TRUE(cleared["priceAsOf"].is_null());
  EXPECT_EQ(cleared["marketValue"], 0);
  // The shares are still 4 from the earlier step, so a price of 20 gives 80, and a new price
  // brings a new date.
  json repriced = json::parse(update({{"id", id}, {"price", 20}}).json);
  EXPECT_EQ(repriced["marketValue"], 80);
  EXPECT_EQ(repriced["priceAsOf"], platform::local_today());

  EXPECT_EQ(update({{"id", id}, {"shares", -1}}).error(), "Validation error: Shares cannot be negative");
  EXPECT_EQ(update({{"id", id}, {"symbol", " "}}).error(), "Validation error: Symbol cannot be empty");
  EXPECT_EQ(update({{"id", id}, {"symbol", "$cash"}}).error(),
            "Validation error: This symbol is reserved for uninvested cash. Choose a different symbol.");
  EXPECT_EQ(update({{"id", 999}}).error(), "Not found: Holding 999 not found");
  EXPECT_EQ(call("delete_holding", json{{"id", 999}}).error(), "Not found: Holding 999 not found");
}

TEST_F(HoldingCommandsTest, EditingABankRowMakesItManualAndKeepsAValueWithoutPrice) {
  // A bank row valued without a price: an edit that gives neither shares nor
  // price keeps its value instead of zeroing it into the cash row.
  const int64_t fund = bank_row("FUND", 1e-12, std::nullopt, 500);
  cash_row(100);
  // Any edit by hand takes the row away from the bank: its source becomes manual and its remote id
  // is dropped, even though only the description was sent.
  json edited = json::parse(update({{"id", fund}, {"description", "Money market"}}).json);
  EXPECT_EQ(edited["source"], "manual");
  EXPECT_TRUE(edited["remoteHoldingId"].is_null());
  EXPECT_EQ(edited["marketValue"], 500);
  // Had the value dropped to 0, the 500 would have moved into this row and made it 600.
  EXPECT_EQ(holding("$CASH")["marketValue"], 100);
}

TEST_F(HoldingCommandsTest, RenameCarriesTheTradesAlong) {
  const int64_t other = add_account("Other", "investment");
  const json vti = created({{"symbol", "VTI"}, {"shares", 1}, {"price", 10}});
  created({{"symbol", "BND"}, {"shares", 1}, {"price", 10}});
  // Three trades set up the cases: one that should follow the rename, one for the same symbol in
  // another account that should not, and one for SCHB, which has history here but no holding.
  trade("VTI");
  trade("VTI", other);
  trade("SCHB");

  // SCHB is not held, but its trades are there. Renaming VTI to it would mix two histories that
  // could not be told apart afterwards, so the rename is refused.
  EXPECT_EQ(update({{"id", vti["id"]}, {"symbol", "schb"}}).error(),
            "Validation error: SCHB has recorded investment transactions in this account. To merge positions, edit "
            "each transaction's symbol instead.");
  EXPECT_EQ(update({{"id", vti["id"]}, {"symbol", "bnd"}}).error(),
            "Validation error: You already hold BND in this account; edit that position instead");
  EXPECT_EQ(holding("VTI")["symbol"], "VTI");

  // VOO has neither a holding nor trades here, so the rename goes through. The counts show that
  // this account's trade moved along and the other account's stayed with VTI.
  ASSERT_TRUE(update({{"id", vti["id"]}, {"symbol", "voo"}}).ok);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions WHERE account_id = ?1 AND symbol = 'VOO'",
                      {broker}),
            1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions WHERE account_id = ?1 AND symbol = 'VTI'",
                      {other}),
            1);

  // Delete takes the position's whole history in this account only.
  ASSERT_TRUE(call("delete_holding", json{{"id", vti["id"]}}).ok);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions WHERE symbol = 'VOO'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM investment_transactions WHERE account_id = ?1", {other}), 1);
}

TEST_F(HoldingCommandsTest, CashRowKeepsItsIdentity) {
  bank_row("BND", 10, 70, 700);
  const int64_t cash = cash_row(5000);
  // The fixed fields are sent back with their present values, and " $cash " normalizes to $CASH,
  // so none of them counts as a change. Only the amount differs, and unlike an ordinary row this
  // one keeps its source.
  json edited = json::parse(update({{"id", cash}, {"shares", 4200}, {"symbol", " $cash "}, {"price", 1.0},
                                    {"description", "Uninvested cash"}})
                                .json);
  EXPECT_EQ(edited["source"], "cash");
  EXPECT_EQ(edited["symbol"], "$CASH");
  EXPECT_EQ(edited["description"], "Uninvested cash");
  EXPECT_EQ(edited["price"], 1.0);
  EXPECT_EQ(edited["shares"], 4200);
  EXPECT_EQ(edited["marketValue"], 4200);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM holdings WHERE account_id = ?1", {broker}), 2);
  // 700 in BND plus 4200 in cash. Editing the cash amount changes the account's total; nothing
  // else makes up for the missing 800.
  EXPECT_EQ(balance(), 4900);

  const char* refused =
      "Validation error: The uninvested-cash row keeps its symbol, description and price; only its amount can be "
      "changed.";
  // Each entry changes one fixed field. An explicit null is a change as well, so clearing the
  // description or the price is refused just like replacing it.
  for (const json& change : {json{{"symbol", "CASH"}}, json{{"description", nullptr}}, json{{"price", 2}},
                             json{{"price", nullptr}}}) {
    json input = change;
    input["id"] = cash;
    EXPECT_EQ(update(input).error(), refused) << change.dump();
  }
  EXPECT_EQ(holding("$CASH")["marketValue"], 4200);
  // A trade after the edit still finds the sleeve.
  ASSERT_TRUE(call("record_investment_transaction",
                   json{{"input", {{"accountId", broker}, {"date", "2024-03-01"}, {"txnType", "buy"}, {"symbol", "VTI"},
                                   {"shares", 1}, {"price", 200}}}})
                  .ok);
  // The purchase of 1 share at 200 is paid from the edited 4200, which leaves 4000. That works
  // only if the row can still be recognized as the cash row.
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
}

TEST_F(HoldingCommandsTest, SetPriceWritesOneHeldRow) {
  const int64_t bond = bank_row("BND", 10, 70, 700);
  const int64_t cash = cash_row(1000);
  // 10 shares going from 70 to 72 raise the position by 20, which the cash row pays: 1000 becomes
  // 980. The source turns to "csv" but the remote id stays, whereas an update_holding edit drops
  // it.
  json priced = ok("set_holding_price", json{{"accountId", broker}, {"symbol", " bnd "}, {"price", 72}});
  EXPECT_EQ(priced["id"], bond);
  EXPECT_EQ(priced["source"], "csv");
  EXPECT_EQ(priced["remoteHoldingId"], "rh-BND");
  EXPECT_EQ(priced["shares"], 10);
  EXPECT_EQ(priced["marketValue"], 720);
  EXPECT_EQ(priced["priceAsOf"], platform::local_today());
  EXPECT_EQ(query_double("SELECT market_value FROM holdings WHERE id = ?1", {cash}), 980);

  // The price is the same as before, so only the date moves and the cash stays at 980.
  json dated = ok("set_holding_price", json{{"accountId", broker}, {"symbol", "BND"}, {"price", 72}, {"asOf", "2024-06-07"}});
  EXPECT_EQ(dated["priceAsOf"], "2024-06-07");
  // The first case has a bad date as well, so the symbol is checked before the date. $CASH is
  // reported as not held although its row exists, because the cash row cannot be repriced this
  // way.
  const struct {
    json args;
    const char* error;
  } cases[] = {
      {{{"symbol", " "}, {"price", 1}, {"asOf", "x"}}, "Validation error: Symbol cannot be empty"},
      {{{"symbol", "BND"}, {"price", 1}, {"asOf", "June 7, 2024"}},
       "Validation error: Invalid date: June 7, 2024 (expected YYYY-MM-DD)"},
      {{{"symbol", "VTI"}, {"price", 1}}, "Validation error: You do not hold VTI in this account"},
      {{{"symbol", "$cash"}, {"price", 2}}, "Validation error: You do not hold $CASH in this account"},
      {{{"symbol", "BND"}, {"price", 1}, {"accountId", 4242}}, "Not found: Account 4242 not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    json args = c.args;
    if (!args.contains("accountId")) args["accountId"] = broker;
    EXPECT_EQ(call("set_holding_price", args).error(), c.error);
  }
  // The values from before the refused calls, so none of them wrote anything.
  EXPECT_EQ(holding("BND")["marketValue"], 720);
  EXPECT_EQ(holding("$CASH")["marketValue"], 980);
}

TEST_F(HoldingCommandsTest, ImportAppliesEveryRowInOrder) {
  bank_row("BND", 10, 70, 700);
  cash_row(1000);
  created({{"symbol", "VTI"}, {"shares", 2}, {"price", 100}});  // cash 800
  // An empty list is a valid import that reports zeros, but the account is still looked up, as the
  // next call shows.
  EXPECT_EQ(ok("import_holding_prices", json{{"accountId", broker}, {"rows", json::array()}}),
            json::parse(R"({"updated":0,"skippedNotHeld":0})"));
  EXPECT_EQ(call("import_holding_prices", json{{"accountId", 4242}, {"rows", json::array()}}).error(),
            "Not found: Account 4242 not found");

  // A row may be an object or a [symbol, price] pair. The blank symbol, $CASH and AAPL are the
  // three skipped. The three updates count rows, not holdings, since VTI appears twice and its
  // last price wins.
  const json rows = json::array({{{"symbol", " "}, {"price", 5}},
                                 {{"symbol", "$CASH"}, {"price", 5}},
                                 {{"symbol", "AAPL"}, {"price", 5}},
                                 {{"symbol", " bnd"}, {"price", 72}, {"asOf", "2024-06-07"}},
                                 json::array({"VTI", 101}),
                                 {{"symbol", "VTI"}, {"price", 103}}});
  EXPECT_EQ(ok("import_holding_prices", json{{"accountId", broker}, {"rows", rows}}),
            json::parse(R"({"updated":3,"skippedNotHeld":3})"));
  EXPECT_EQ(holding("BND")["priceAsOf"], "2024-06-07");
  EXPECT_EQ(holding("VTI")["price"], 103);
  EXPECT_EQ(holding("VTI")["priceAsOf"], platform::local_today());
  // 20 more for BND, 6 more for VTI (through 202 to 206): the sleeve pays 26.
  EXPECT_EQ(holding("$CASH")["marketValue"], 774);
  // The sum is 1700, the same as the 700 and 1000 the account started with: buying VTI and
  // repricing only moved money between rows.
  EXPECT_EQ(balance(), 774 + 720 + 206);

  // The first row is valid and the second has a date without leading zeros. BND keeping its price
  // of 72 shows that one bad row stops the whole import. Rows are numbered from 1 in the message.
  const json bad = json::array({{{"symbol", "BND"}, {"price", 1}}, {{"symbol", "VTI"}, {"price", 1}, {"asOf", "2024-1-5"}}});
  EXPECT_EQ(call("import_holding_prices", json{{"accountId", broker}, {"rows", bad}}).error(),
            "Validation error: Row 2: Invalid date: 2024-1-5 (expected YYYY-MM-DD). No prices were changed.");
  EXPECT_EQ(holding("BND")["price"], 72);
}

// Shares and prices take the money kind's bound, and so does the value they
// multiply to; a price below zero is refused. Nothing is written either way.
TEST_F(HoldingCommandsTest, SharesPricesAndTheirProductAreBounded) {
  const int64_t vti = created({{"symbol", "VTI"}, {"shares", 10}, {"price", 100}})["id"];
  const std::string kBig = "amount out of range";
  // Some cases pass field by field and fail only on the product: 1e10 shares at 1e10 make 1e20.
  // For an existing holding the stored half counts too: 1e13 shares at the stored price of 100, or
  // a price of 1e13 on the 10 shares held.
  const struct {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"create_holding", {{"symbol", "BIG"}, {"shares", 1e10}, {"price", 1e300}},
       "invalid args `price` for command `create_holding`: " + kBig},
      {"create_holding", {{"symbol", "BIG"}, {"shares", 1e300}}, "invalid args `shares` for command `create_holding`: " + kBig},
      {"create_holding", {{"symbol", "BIG"}, {"shares", 1e10}, {"price", 1e10}},
       "invalid args `price` for command `create_holding`: " + kBig},
      {"create_holding", {{"symbol", "BIG"}, {"shares", 1}, {"price", -0.01}}, "Validation error: Price must not be negative"},
      {"update_holding", {{"input", {{"id", vti}, {"shares", 1e10}, {"price", 1e10}}}},
       "invalid args `input` for command `update_holding`: " + kBig},
      {"update_holding", {{"input", {{"id", vti}, {"shares", 1e13}}}},
       "invalid args `input` for command `update_holding`: " + kBig},
      {"update_holding", {{"input", {{"id", vti}, {"price", -1}}}}, "Validation error: Price must not be negative"},
      {"set_holding_price", {{"symbol", "VTI"}, {"price", 1e300}}, "invalid args `price` for command `set_holding_price`: " + kBig},
      {"set_holding_price", {{"symbol", "VTI"}, {"price", 1e13}},
       "invalid args `price` for command `set_holding_price`: " + kBig},
      {"set_holding_price", {{"symbol", "VTI"}, {"price", -5}}, "Validation error: Price must not be negative"},
      {"import_holding_prices", {{"rows", json::array({json::array({"VTI", 1e300})})}},
       "invalid args `rows` for command `import_holding_prices`: " + kBig},
      {"import_holding_prices", {{"rows", json::array({json::array({"VTI", 101}), json::array({"VTI", 1e13})})}},
       "invalid args `rows` for command `import_holding_prices`: " + kBig},
      {"import_holding_prices", {{"rows", json::array({json::array({"VTI", 101}), json::array({"VTI", -1})})}},
       "Validation error: Row 2: Price must not be negative. No prices were changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    json args = c.args;
    // update_holding finds its row by the id inside "input", so it gets no account; the other
    // commands need one.
    if (std::string(c.command) != "update_holding") args["accountId"] = broker;
    EXPECT_EQ(call(c.command, args).error(), c.error);
  }
  EXPECT_TRUE(holding("BIG").is_null());
  EXPECT_EQ(holding("VTI")["shares"], 10);
  // Two of the refused imports began with a valid price of 101 for VTI, so a price still at 100
  // shows that those rows were not written either.
  EXPECT_EQ(holding("VTI")["price"], 100);
  EXPECT_EQ(balance(), 1000);
  // At the bound itself a value is still taken.
  EXPECT_EQ(created({{"symbol", "TOP"}, {"shares", 9e13}, {"price", 1}})["marketValue"], 9e13);
  // Zero is the lowest price allowed; only values below it are refused.
  EXPECT_TRUE(ok("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 0}}).is_object());
}

// In an account kept by hand a cash row (from an import or a transfer file)
// is money the user holds: a price move changes the position, not the cash.
TEST_F(HoldingCommandsTest, PriceMovesLeaveAHandKeptAccountsCash) {
  // A cash row alone does not make the account bank-fed; that takes a row from the bank, which is
  // added only at the end of this test.
  cash_row(5000);
  created({{"symbol", "VTI"}, {"shares", 10}, {"price", 100}});  // paid from the cash: 4000 left
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
  EXPECT_EQ(balance(), 5000);

  // The position grows from 1000 to 1500 and the cash stays at 4000, so the balance rises to 5500.
  // Buying is different: the purchase above did take its 1000 from the cash.
  ok("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 150}});
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
  EXPECT_EQ(balance(), 5500);
  // A move larger than the cash no longer drains the row away.
  ok("import_holding_prices", json{{"accountId", broker}, {"rows", json::array({json::array({"VTI", 700})})}});
  // 10 shares at 700 make 7000, a rise of 5500 and more than the 4000 in cash. The balance is the
  // sum of the two, 11000.
  EXPECT_EQ(holding("$CASH")["marketValue"], 4000);
  EXPECT_EQ(balance(), 11000);

  // Once the account is bank-fed the cash row keeps the reported total.
  bank_row("BND", 10, 70, 700);
  // The price falls from 700 to 600, so the position loses 1000. The bank row is now present, and
  // the cash row takes up the difference, going from 4000 to 5000.
  ok("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 600}});
  EXPECT_EQ(holding("$CASH")["marketValue"], 5000);
}

}  // namespace
}  // namespace quillora::commands
