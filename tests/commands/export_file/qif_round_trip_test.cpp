// A ledger with every register shape exported as QIF and imported into a
// fresh ledger the way the import screen does it (preview, categories and
// tax flags, then one import per file account in file order, each account
// created just before its import) comes back with the same balances,
// transfer pairs, categories and split lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_grants.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A second ledger in an application state of its own, answering commands.
struct SecondLedger : testing::TestLedger {
  // Takes over the database that the base class has just created, so commands run on this ledger
  // and not on the source.
  SecondLedger() { state.install_database(release_database()); }
  // Declared before commands, which points at it and must be destroyed first.
  state::AppState state;
  testing::CommandCaller commands{&state};
};

// Expects the type in lower case. Everything not listed becomes checking, bank included, so a
// savings account comes back as checking; LedgerShape therefore holds no account types.
std::string account_type_for(const std::string& qif_type) {
  if (qif_type == "invst") return "investment";
  if (qif_type == "ccard") return "credit_card";
  if (qif_type == "oth l") return "loan";
  return "checking";
}

// The import screen's sequence over the file's bytes.
void import_the_screens_way(testing::CommandCaller& c, const std::vector<std::uint8_t>& bytes) {
  const json preview = c.ok("parse_qif_bytes", json{{"fileName", "export.qif"}, {"bytes", bytes}});
  // A set, so a category used on many rows is asked for once.
  std::set<std::string> texts;
  for (const json& account : preview["accounts"]) {
    for (const json& row : account["transactions"]) {
      // On a transfer row the text names an account, and creating a category from it would add one
      // the source never had.
      if (row["category"].is_string() && !row["isTransfer"].get<bool>()) texts.insert(row["category"]);
      // Split lines carry categories of their own, which the row above them does not mention.
      for (const json& line : row["splits"]) {
        if (line["category"].is_string() && !line["isTransfer"].get<bool>()) texts.insert(line["category"]);
      }
    }
  }
  // Has to run before the first import, since its reply is handed unchanged to each one as the
  // category mapping.
  const json mapping = c.ok("create_import_categories", json{{"paths", std::vector<std::string>(texts.begin(), texts.end())},
                                                             {"categories", preview["newCategories"]}});
  // Flags are set by path, so the categories must have been created by the call above.
  c.ok("apply_import_category_tax_flags", json{{"paths", preview["taxRelevantCategories"]}});
  // Counts accounts in the order of the file and tells the import which of them its rows belong
  // to.
  std::size_t index = 0;
  for (const json& account : preview["accounts"]) {
    // No opening balance is passed, so the new balance can come only from what the file holds.
    // Accounts further down do not exist yet at this point; a transfer naming one gets its partner
    // by the time that account has been imported.
    const json created = c.ok("create_account", json{{"input",
                                                      {{"name", account["qifName"]},
                                                       {"accountType", account_type_for(account["qifType"])}}}});
    // With skipDuplicates off, rows that look alike are all kept. The prices of the whole file go
    // along with each account.
    const json result = c.ok("import_qif", json{{"opts",
                                                 {{"targetAccountId", created["id"]},
                                                  {"sourceAccountIndex", index},
                                                  {"transactions", account["transactions"]},
                                                  {"categoryMapping", mapping},
                                                  {"skipDuplicates", false},
                                                  {"prices", preview["prices"]},
                                                  {"priceWarnings", json::array()}}}});
    // An EXPECT lets the remaining accounts import, so one run shows the errors of them all.
    EXPECT_TRUE(result["errors"].empty()) << account["qifName"] << ": " << result["errors"];
    ++index;
  }
}

// What must come back: balances by account name, transfer pairs by account
// names and amount, category paths with their tax flags, and split lines.
struct LedgerShape {
  // Everything is keyed by names and amounts, never by ids, which differ between the two ledgers.
  // The multisets keep repeated entries, so a row imported twice shows as a difference.
  std::map<std::string, double> balances;
  std::multiset<std::tuple<std::string, std::string, double>> transfers;
  std::set<std::pair<std::string, bool>> categories;
  std::multiset<std::tuple<std::string, std::string, double, std::string>> splits;
  std::multiset<std::tuple<std::string, std::string, double>> trades;
  // Keyed by symbol alone, which is enough while the test has a single investment account.
  std::map<std::string, double> positions;  // shares by symbol, cash included

  bool operator==(const LedgerShape&) const = default;
};

LedgerShape shape_of(testing::TestLedger& l) {
  LedgerShape s;
  // Runs a query and maps each row through f. A failed query is reported and gives an empty list,
  // so the other parts of the shape are still read.
  auto rows = [&](const std::string& sql, auto&& f) {
    auto r = db::with_conn(l.db(), [&](db::Connection& c) { return c.query_map(sql, {}, f); });
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? std::move(r).value() : std::decay_t<decltype(r.value())>{};
  };
  for (auto& [name, balance] : rows("SELECT name, current_balance FROM accounts", [](const db::Row& r) {
         return std::pair(r.get<std::string>(0), r.get<double>(1));
       })) {
    s.balances[name] = balance;
  }
  // The joins accept a pair only if each row points at the other, so a one-sided link drops out. A
  // pair appears once from each side: ("Main", "Savings", -300) and ("Savings", "Main", 300).
  for (auto& t : rows("SELECT a.name, pa.name, t.amount FROM transactions t JOIN accounts a ON a.id = t.account_id "
                      "JOIN transactions p ON p.id = t.transfer_transaction_id AND p.transfer_transaction_id = t.id "
                      "JOIN accounts pa ON pa.id = p.account_id",
                      [](const db::Row& r) {
                        return std::tuple(r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2));
                      })) {
    s.transfers.insert(t);
  }
  // Builds full paths from the top-level categories down, such as Food:Groceries, so a child under
  // the wrong parent shows as a difference. Categories of type transfer are left out, as they have
  // no record in a QIF export.
  for (auto& c : rows("WITH RECURSIVE p(id, path) AS (SELECT id, name FROM categories WHERE parent_id IS NULL "
                      "UNION ALL SELECT c.id, p.path || ':' || c.name FROM categories c JOIN p ON c.parent_id = p.id) "
                      "SELECT p.path, c.tax_relevant FROM p JOIN categories c ON c.id = p.id "
                      "WHERE c.category_type != 'transfer'",
                      [](const db::Row& r) { return std::pair(r.get<std::string>(0), r.get<std::int64_t>(1) != 0); })) {
    s.categories.insert(c);
  }
  // A split line has a category, a transfer partner or neither, so those tables are left-joined
  // and a missing name reads as empty: ("Card", "Groceries", -60.1, "") and ("Card", "", -20,
  // "Savings").
  for (auto& line : rows("SELECT a.name, COALESCE(c.name, ''), sp.amount, COALESCE(ma.name, '') FROM transaction_splits sp "
                         "JOIN transactions t ON t.id = sp.transaction_id JOIN accounts a ON a.id = t.account_id "
                         "LEFT JOIN categories c ON c.id = sp.category_id "
                         "LEFT JOIN transactions m ON m.id = sp.transfer_transaction_id "
                         "LEFT JOIN accounts ma ON ma.id = m.account_id",
                         [](const db::Row& r) {
                           return std::tuple(r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2),
                                             r.get<std::string>(3));
                         })) {
    s.splits.insert(line);
  }
  for (auto& t : rows("SELECT txn_type, symbol, shares FROM investment_transactions", [](const db::Row& r) {
         return std::tuple(r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2));
       })) {
    s.trades.insert(t);
  }
  for (auto& [symbol, shares] : rows("SELECT symbol, shares FROM holdings", [](const db::Row& r) {
         return std::pair(r.get<std::string>(0), r.get<double>(1));
       })) {
    s.positions[symbol] = shares;
  }
  return s;
}

class QifRoundTrip : public testing::DispatchTest {
 protected:
  QifRoundTrip() { platform::clear_file_grants(); }
  ~QifRoundTrip() override { platform::clear_file_grants(); }

  // The balance is sent only if one is given, so the other accounts are created with whatever the
  // command sets by default.
  int64_t account(const std::string& name, const std::string& type, std::optional<double> opening = std::nullopt) {
    json input{{"name", name}, {"accountType", type}};
    if (opening) input["currentBalance"] = *opening;
    return ok("create_account", json{{"input", input}})["id"];
  }
  int64_t txn(json input) { return ok("create_transaction", json{{"input", input}})["id"]; }

  testing::TempDir out;
};

TEST_F(QifRoundTrip, AFreshLedgerGetsTheSameLedgerBack) {
  // The only account with an opening balance. Its 1000 must travel inside the exported file, since
  // the import creates accounts without one.
  const int64_t main = account("Main", "checking", 1000);
  const int64_t save = account("Savings", "savings");
  const int64_t card = account("Card", "credit_card");
  const int64_t broker = account("Broker", "investment");
  const int64_t food = ok("create_category", json{{"input", {{"name", "Food"}, {"categoryType", "expense"}}}})["id"];
  const int64_t groceries = ok("create_category",
                               json{{"input", {{"name", "Groceries"}, {"parentId", food}, {"categoryType", "expense"}}}})["id"];
  const int64_t salary = ok("create_category",
                            json{{"input", {{"name", "Salary"}, {"categoryType", "income"}, {"taxRelevant", true}}}})["id"];

  txn({{"accountId", main}, {"date", "2024-01-02"}, {"payee", "Employer"}, {"amount", 2500.25}, {"categoryId", salary},
       {"status", "reconciled"}});
  txn({{"accountId", main}, {"date", "2024-01-03"}, {"payee", "Landlord"}, {"amount", -900}, {"checkNumber", "1001"},
       {"status", "cleared"}, {"memo", "January"}});
  txn({{"accountId", main}, {"date", "2024-01-04"}, {"payee", "To savings"}, {"amount", -300},
       {"transferToAccountId", save}});
  // The parts add up to the whole, -60.1 - 20 = -80.1, and the second one is a transfer into
  // Savings from within a split.
  txn({{"accountId", card}, {"date", "2024-01-05"}, {"payee", "Market"}, {"amount", -80.1},
       {"splits", json::array({{{"categoryId", groceries}, {"amount", -60.1}, {"memo", "weekly"}},
                               {{"amount", -20}, {"transferToAccountId", save}}})}});
  // Positive on the broker's side, so this transfer brings money in from Main, the opposite
  // direction to the one above.
  txn({{"accountId", broker}, {"date", "2024-01-06"}, {"payee", "Funding"}, {"amount", 500},
       {"transferToAccountId", main}});
  // The amount includes the fee: 4 x 50 + 1 = 201.
  ok("record_investment_transaction", json{{"input", {{"accountId", broker}, {"date", "2024-01-07"},
                                                      {"txnType", "buy"}, {"symbol", "ABC"}, {"shares", 4},
                                                      {"price", 50}, {"fee", 1}, {"amount", 201}}}});
  ok("record_investment_transaction", json{{"input", {{"accountId", broker}, {"date", "2024-02-07"},
                                                      {"txnType", "sell"}, {"symbol", "ABC"}, {"shares", 1},
                                                      {"price", 60}, {"amount", 60}}}});
  // Written straight into the table to get shares that no trade explains. The export has to state
  // them as a position, or they would be lost on the way.
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of, cost_basis) "
         "VALUES (?1, 'OLD', 3, 10, 30, '2024-03-01', 24)", {broker});
  insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of, source) "
         "VALUES (?1, '$CASH', 150.5, 1, 150.5, '2024-03-02', 'cash')", {broker});
  // The two inserts bypass the commands, so the broker's stored balance has to be recalculated
  // before it is compared.
  ASSERT_TRUE(services::balance_calculator::recalculate_account(db(), broker).ok());

  const fs::path file = out / "export.qif";
  platform::grant_file_path(file, platform::FileAccess::kWrite);
  ASSERT_TRUE(call("export_qif", json{{"path", file.string()}}).ok);
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first argument keep this line from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  SecondLedger fresh;
  import_the_screens_way(fresh.commands, bytes);
  const LedgerShape before = shape_of(*this);
  const LedgerShape after = shape_of(fresh);
  // The parts are compared one at a time, so a failure names the part that differs and the trades
  // can be adjusted first.
  EXPECT_EQ(after.balances, before.balances);
  EXPECT_EQ(after.transfers, before.transfers);
  EXPECT_EQ(after.categories, before.categories);
  EXPECT_EQ(after.splits, before.splits);
  EXPECT_EQ(after.positions, before.positions);
  // A holding without history comes back as the shares that were put in.
  auto trades = before.trades;
  // Three shares of OLD return as a buy, the one entry the source lacks. The cash position adds no
  // trade, and ABC ends at 4 - 1 = 3 shares in both ledgers.
  trades.insert({"buy", "OLD", 3});
  EXPECT_EQ(after.trades, trades);
}

}  // namespace
}  // namespace quillora::commands
