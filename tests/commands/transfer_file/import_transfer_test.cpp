// A ledger carried through the transfer file by the commands: one built
// through the commands (every account type in groups, splits, transfers, leg
// mirrors, a pending import, bills with overrides and an entered occurrence,
// budgets, goals, loan terms, holdings and trades, rules, check references,
// snapshots) exports F1; F1 into a fresh ledger exports F2; F2 into a third
// exports F3. F2 and F3 are the same bytes, F1 and F2 differ only in ids and
// in the links the import cannot keep, and the reports answer alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_grants.h"
#include "state/app_state.h"
#include "support/dispatch_fixture.h"
#include "support/ledger_fixture.h"
#include "support/temp_dir.h"

namespace quillora::services::transfer_file {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode returns the bytes as they lie on disk, which the byte comparison of two exports
// needs. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The command takes the file as an array of numbers from 0 to 255. The cast matters where char is
// signed: the byte 0xC3 goes out as 195, and would be -61 without it. Empty text gives an empty
// array, not null.
json bytes_arg(const std::string& text) {
  json bytes = json::array();
  for (const char c : text) bytes.push_back(static_cast<unsigned char>(c));
  return json{{"bytes", bytes}};
}

// A fresh ledger answering commands, beside the fixture's own.
struct OtherLedger {
  // The order of the three members counts. They are destroyed from the last to the first, so
  // `commands`, which holds a pointer to `state`, goes before the state it points to.
  testing::TestLedger ledger;
  state::AppState state;
  std::unique_ptr<testing::CommandCaller> commands;
  // The state takes over the database that `ledger` built, and only then is the caller made on it.
  // As the caller keeps the address of `state`, an object of this type must stay where it was
  // constructed.
  OtherLedger() {
    state.install_database(ledger.release_database());
    commands = std::make_unique<testing::CommandCaller>(&state);
  }
};

// Writes the ledger behind `commands` to `target` and reads the file back.
std::string export_through(testing::CommandCaller& commands, const fs::path& target) {
  // Grants are kept outside the ledger behind `commands`, so one call serves whichever ledger
  // writes here. It has to come before the command, which is given only the path.
  platform::grant_file_path(target, platform::FileAccess::kWrite);
  const testing::Answer answer = commands.call("export_transfer", json{{"path", target.string()}});
  // ASSERT_TRUE needs a void function, so a failed export is recorded and the function goes on.
  // The caller then gets whatever is at `target`, or an empty string.
  EXPECT_TRUE(answer.ok) << answer.json;
  return slurp(target);
}

// The file with each id replaced by its record's place in its list and each
// reference by the place of the record it names (null when the file holds
// none), so two files of one ledger compare equal whatever ids they carry.
json without_ids(const std::string& text) {
  // Text that is not JSON throws here, which ends the calling test as a failure.
  json f = json::parse(text);
  // These are the lists whose records carry an id of their own, each with the kind that references
  // use to name it.
  const std::map<std::string, std::string> owner_of_ids = {{"accountGroups", "group"},
                                                            {"accounts", "account"},
                                                            {"categories", "category"},
                                                            {"transactions", "txn"},
                                                            {"recurringBills", "bill"}};
  // Several keys can point at one kind, as `accountId` and `transferToAccountId` do. A new
  // reference field in the format has to be added here, or its raw id stays in the result and two
  // equal ledgers compare as different.
  const std::map<std::string, std::string> target_of_key = {
      {"groupId", "group"},          {"accountId", "account"},        {"transferToAccountId", "account"},
      {"categoryId", "category"},    {"parentId", "category"},        {"interestCategoryId", "category"},
      {"transactionId", "txn"},      {"linkedTransactionId", "txn"},  {"enteredTransactionId", "txn"},
      {"transferTransactionId", "txn"}, {"recurringBillId", "bill"}};
  // Looked up as place[kind][id]. The kind comes first because account 1 and category 1 are
  // different records.
  std::map<std::string, std::map<std::int64_t, std::size_t>> place;
  for (const auto& [list, kind] : owner_of_ids) {
    // All places are collected before anything is rewritten, since the loop below overwrites the
    // ids and a record may refer to one in another list. With accounts 7 and 9 in that order, 7
    // maps to 0 and 9 to 1, so an `accountId` of 9 becomes 1. A list absent from the file has size
    // 0 here and adds nothing.
    for (std::size_t i = 0; i < f[list].size(); ++i) place[kind][f[list][i]["id"].get<std::int64_t>()] = i;
  }
  for (auto& [list, records] : f.items()) {
    // Top-level values that are not lists, such as the format name and version, stay as they are
    // and are still compared.
    if (!records.is_array()) continue;
    for (json& r : records) {
      // The lookup cannot miss, because the ids of these same lists were indexed above.
      if (owner_of_ids.count(list)) r["id"] = place[owner_of_ids.at(list)].at(r["id"].get<std::int64_t>());
      for (const auto& [key, kind] : target_of_key) {
        // An absent key stays absent and a null stays null, so a file that drops a field still
        // differs from one that writes it as null.
        if (!r.contains(key) || r[key].is_null()) continue;
        const auto it = place[kind].find(r[key].get<std::int64_t>());
        // A reference to a record the file does not hold becomes null. That lets a trade linked to
        // a row left out of the export equal the same trade after import, where the link is gone.
        r[key] = it == place[kind].end() ? json() : json(it->second);
      }
    }
  }
  return f;
}

// A report answer without the ids and stamps that differ between ledgers.
json without_row_ids(json v) {
  // Works down through nested arrays and objects on its own copy, so the caller's value is
  // untouched. Arrays keep their order, which means the order of report rows is compared too.
  if (v.is_array()) {
    for (json& e : v) e = without_row_ids(e);
  } else if (v.is_object()) {
    json out = json::object();
    for (auto& [k, e] : v.items()) {
      // The test is case-sensitive and looks at the end of the key: `accountId` and `accountIds`
      // are dropped, while a key such as `paid` is kept.
      const bool id_like = k == "id" || (k.size() > 2 && (k.ends_with("Id") || k.ends_with("Ids")));
      if (id_like || k == "createdAt" || k == "updatedAt") continue;
      out[k] = without_row_ids(e);
    }
    return out;
  }
  // Numbers, strings, booleans and null come through unchanged, so these are what a comparison of
  // two reports rests on.
  return v;
}

// The ledger behind the inherited `commands_` is the source or the target of each test here; the
// round trip adds further ledgers of its own beside it.
class ImportTransferTest : public testing::DispatchTest {
 protected:
  // Grants outlive a single ledger, so they are cleared at both ends: nothing granted earlier
  // helps a test pass, and nothing granted here reaches the next one.
  ImportTransferTest() { platform::clear_file_grants(); }
  ~ImportTransferTest() override { platform::clear_file_grants(); }

  // For commands whose answer carries the new record's id. The conversion throws if that value is
  // not a number, so a setup step that went wrong stops here and not at some later comparison.
  std::int64_t id_of(const char* command, const json& args) { return ok(command, args)["id"].get<std::int64_t>(); }
  std::int64_t account(const char* name, const char* type) {
    return id_of("create_account", json{{"input", {{"name", name}, {"accountType", type}}}});
  }
  // Takes the bare fields and adds the `input` wrapper the command expects, which keeps the calls
  // below to the data that matters.
  std::int64_t transaction(json input) { return id_of("create_transaction", json{{"input", input}}); }

  // The rich ledger of the round trip, through the commands where they exist.
  void build_ledger() {
    const std::int64_t family = id_of("create_account_group", json{{"name", "Family"}});
    const std::int64_t savings_group = id_of("create_account_group", json{{"name", "Saving"}});
    const std::int64_t checking = account("Checking", "checking");
    const std::int64_t savings = account("Savings", "savings");
    const std::int64_t card = account("Visa", "credit_card");
    const std::int64_t broker = account("Broker", "investment");
    const std::int64_t loan = account("Mortgage", "loan");
    // Broker and loan are left out on purpose of coverage: accounts without a group have to
    // survive the trip beside grouped ones.
    for (const std::int64_t a : {checking, card}) ok("set_account_group", json{{"accountId", a}, {"groupId", family}});
    ok("set_account_group", json{{"accountId", savings}, {"groupId", savings_group}});

    const std::int64_t food = id_of("create_category", json{{"input", {{"name", "Groceries+"}, {"categoryType", "expense"}}}});
    // The parent has to exist first, as its id is part of the input. This pair is what puts a
    // filled `parentId` in the file.
    const std::int64_t snacks = id_of(
        "create_category", json{{"input", {{"name", "Snacks"}, {"parentId", food}, {"categoryType", "expense"}}}});
    const std::int64_t pay = id_of("create_category", json{{"input", {{"name", "Pay"}, {"categoryType", "income"}}}});
    // `taxRelevant` is true here because a short file reads as false: a reader that ignored the
    // field would show up as a difference.
    const std::int64_t interest = id_of(
        "create_category", json{{"input", {{"name", "Loan interest"}, {"categoryType", "expense"}, {"taxRelevant", true}}}});

    transaction({{"accountId", checking}, {"date", "2025-01-02"}, {"payee", "Employer"}, {"amount", 3000.25},
                 {"categoryId", pay}, {"status", "cleared"}});
    // The quotes, line break, tab and two-byte UTF-8 letter exercise string escaping in both
    // directions. The amount -82.4 has no exact binary form, so it also tests that numbers are
    // written with enough digits to read back the same.
    transaction({{"accountId", checking}, {"date", "2025-01-05"}, {"payee", "Market \"Fresh\"\n"}, {"amount", -82.4},
                 {"categoryId", snacks}, {"memo", "weekly\tshop caf\xC3\xA9"}, {"checkNumber", "1001"}});
    transaction({{"accountId", checking}, {"date", "2025-01-06"}, {"payee", "To savings"}, {"amount", -500},
                 {"transferToAccountId", savings}});
    // The parts add up to the whole: -70 - 30 - 20 = -120. The last part has a transfer target in
    // place of a category, so the split list holds both kinds.
    transaction({{"accountId", card}, {"date", "2025-01-08"}, {"payee", "Store"}, {"amount", -120},
                 {"splits",
                  {{{"categoryId", food}, {"amount", -70}, {"memo", "food"}},
                   {{"categoryId", snacks}, {"amount", -30}},
                   {{"amount", -20}, {"transferToAccountId", checking}}}}});
    transaction({{"accountId", checking}, {"date", "2025-02-01"}, {"payee", "Mortgage"}, {"amount", -1200},
                 {"transferToAccountId", loan}});
    // An amount far below a cent. Rounding to two decimals anywhere on the way would turn it into
    // 0.
    transaction({{"accountId", savings}, {"date", "2025-03-01"}, {"payee", "Interest"}, {"amount", 0.000001}});

    // A downloaded row still waiting for review stays behind, and a trade
    // linked to it loses the link.
    const std::int64_t pending = testing::TestLedger::insert(
        "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
        "VALUES (?1, '2025-03-02', 'Bank row', -9, 'imported', 'uncleared', 'FIT1')",
        {checking});

    // One monthly bill, three fates: the January occurrence is entered, February's is skipped and
    // March's gets its own amount, -75.5 in place of -60. The calls below need the id returned
    // here.
    const std::int64_t bill = id_of("create_recurring_bill",
                                    json{{"input",
                                          {{"accountId", checking}, {"payee", "Power"}, {"amount", -60},
                                           {"frequency", "monthly"}, {"startDate", "2025-01-15"},
                                           {"categoryId", food}, {"dayOfMonth", 15}}}});
    ok("enter_occurrence", json{{"input", {{"recurringBillId", bill}, {"occurrenceDate", "2025-01-15"}}}});
    ok("skip_occurrence", json{{"recurringBillId", bill}, {"occurrenceDate", "2025-02-15"}});
    ok("edit_occurrence_override",
       json{{"input", {{"recurringBillId", bill}, {"occurrenceDate", "2025-03-15"}, {"amount", -75.5}}}});
    // 2025-01-03 is a Friday, which is day 5 whether the week is counted from Sunday as 0 or from
    // Monday as 1, so start date and weekday agree.
    id_of("create_recurring_bill", json{{"input",
                                         {{"accountId", checking}, {"payee", "Move"}, {"amount", -100},
                                          {"frequency", "weekly"}, {"startDate", "2025-01-03"}, {"isTransfer", true},
                                          {"transferToAccountId", savings}, {"dayOfWeek", 5}}}});
    // No transaction in this ledger has the payee Gym, so the dismissal has to travel as a record
    // of its own.
    ok("dismiss_recurring_suggestion", json{{"accountId", checking}, {"payee", "Gym"}});

    ok("set_budget", json{{"input", {{"categoryId", food}, {"month", "2025-01"}, {"amount", 400}}}});
    ok("set_budget", json{{"input", {{"categoryId", snacks}, {"month", "2025-02"}, {"amount", 55.5}}}});
    // The first goal has no target date and the second has one, so both the empty and the filled
    // form of the field are covered.
    id_of("create_savings_goal", json{{"input", {{"name", "Trip"}, {"accountId", savings}, {"targetAmount", 2500}}}});
    id_of("create_savings_goal", json{{"input", {{"name", "Car"}, {"accountId", savings}, {"targetAmount", 9000},
                                                 {"targetDate", "2027-06-30"}}}});
    // The terms point at two records, the loan account and the interest category, and both
    // references must follow the new ids after an import.
    ok("set_loan_terms", json{{"input",
                               {{"accountId", loan}, {"annualRatePct", 6.25}, {"paymentAmount", 1200},
                                {"paymentDayOfMonth", 1}, {"interestCategoryId", interest},
                                {"originalAmount", 250000}, {"startDate", "2020-01-01"}}}});

    id_of("create_holding", json{{"accountId", broker}, {"symbol", "VTI"}, {"description", "Total market"},
                                 {"shares", 10}, {"price", 250.5}});
    // The amount is the cash effect with the fee included: 5 x 20 + 1 = 101 leaves the account,
    // hence -101.
    ok("record_investment_transaction",
       json{{"input", {{"accountId", broker}, {"date", "2025-01-10"}, {"txnType", "buy"}, {"symbol", "ABC"},
                       {"shares", 5}, {"price", 20}, {"fee", 1}, {"amount", -101}}}});
    // Comes after the purchase so that there are shares to sell: 2 of the 5 go at 30 each for 60,
    // and 3 remain.
    ok("record_investment_transaction",
       json{{"input", {{"accountId", broker}, {"date", "2025-04-10"}, {"txnType", "sell"}, {"symbol", "ABC"},
                       {"shares", 2}, {"price", 30}, {"amount", 60}}}});
    // It carries no shares or price, and it has the latest date of the three trades. The
    // round-trip test reads this trade as the last in its list, so a trade added later must not
    // take that place.
    const std::int64_t div = ok("record_investment_transaction",
                                json{{"input", {{"accountId", broker}, {"date", "2025-05-10"}, {"txnType", "div"},
                                                {"symbol", "ABC"}, {"amount", 3.3}}}})["id"];
    // Written straight to the table, because the link has to point at the pending row inserted
    // above.
    exec("UPDATE investment_transactions SET linked_transaction_id = ?1 WHERE id = ?2", {pending, div});

    ok("create_payee_rule", json{{"pattern", "AMZN"}, {"canonical", "Amazon"}, {"priority", 5}});
    ok("add_check_ref_type", json{{"accountId", checking}, {"label", "Wire"}});
    // 2417.85 is 3000.25 - 82.4 - 500, and -120 is the card's one purchase. Snapshots are stored
    // figures, so they have to be carried over as they stand.
    exec("INSERT INTO balance_snapshots (account_id, date, balance) VALUES (?1, '2025-01-31', 2417.85), "
         "(?2, '2025-01-31', -120)",
         {checking, card});
  }

  // The exports of one test go here under different names, so a read never returns the bytes of an
  // earlier export.
  testing::TempDir out;
};

TEST_F(ImportTransferTest, ALedgerComesBackWholeAndStableOnASecondPass) {
  build_ledger();
  const std::string f1 = export_through(commands_, out / "f1.json");

  // Each import gets a ledger of its own, since the command refuses one that already has an
  // account.
  OtherLedger second;
  const testing::Answer imported = second.commands->call("import_transfer", bytes_arg(f1));
  ASSERT_TRUE(imported.ok) << imported.json;
  const json f1_doc = json::parse(f1);
  // The whole answer is compared, so a missing or an additional count fails as well as a wrong
  // one. The expected figures come from the list sizes in the file itself.
  EXPECT_EQ(json::parse(imported.json),
            (json{{"accounts", f1_doc["accounts"].size()},
                  {"transactions", f1_doc["transactions"].size()},
                  {"investmentTransactions", f1_doc["investmentTransactions"].size()},
                  {"holdings", f1_doc["holdings"].size()},
                  {"categories", f1_doc["categories"].size()},
                  {"budgets", f1_doc["budgets"].size()},
                  {"recurringBills", f1_doc["recurringBills"].size()},
                  {"payeeRules", f1_doc["payeeRules"].size()},
                  {"savingsGoals", f1_doc["savingsGoals"].size()}}));
  const std::string f2 = export_through(*second.commands, out / "f2.json");

  OtherLedger third;
  ASSERT_TRUE(third.commands->call("import_transfer", bytes_arg(f2)).ok);
  const std::string f3 = export_through(*third.commands, out / "f3.json");
  // Both files come from imported ledgers, so even the ids have to agree. Comparing bytes also
  // catches a changed order of records or a number written in another way, which comparing parsed
  // values could hide.
  EXPECT_EQ(f2, f3);

  // What the fixture holds really travelled.
  const json f2_doc = json::parse(f2);
  // A list missing its records in both files would pass the comparisons, so each of these must
  // hold something after the import.
  for (const char* list : {"accountGroups", "accounts", "transactions", "transactionSplits", "investmentTransactions",
                           "holdings", "budgets", "recurringBills", "recurringBillOverrides",
                           "recurringSuggestionDismissals", "payeeRules", "savingsGoals", "loanTerms", "checkRefTypes",
                           "balanceSnapshots"}) {
    EXPECT_FALSE(f2_doc[list].empty()) << list;
  }
  // The one link the import cannot keep: the trade's row was a pending import.
  const json trade = f1_doc["investmentTransactions"].back();
  // The first export still writes the number of the linked row, although that row is not in the
  // file. The import finds no record for it and stores null.
  ASSERT_TRUE(trade["linkedTransactionId"].is_number());
  EXPECT_TRUE(f2_doc["investmentTransactions"].back()["linkedTransactionId"].is_null());
  // Equal only because the dangling link becomes null on the F1 side too.
  EXPECT_EQ(without_ids(f1), without_ids(f2));
  // Guards the check above: the texts do differ, at least in the trade's link, so the normalising
  // step had something to do.
  EXPECT_NE(f1, f2);

  // The year 2025 covers every transaction and trade of the fixture. The loan schedule is asked
  // for with the account id from F1 on both ledgers, so the loan account must have the same id in
  // both.
  const std::vector<std::pair<const char*, json>> reports = {
      {"list_accounts", json::object()},
      {"net_worth_summary", {{"dateFrom", "2025-01-01"}, {"dateTo", "2025-12-31"}}},
      {"spending_by_category", {{"dateFrom", "2025-01-01"}, {"dateTo", "2025-12-31"}}},
      {"income_vs_expense", {{"dateFrom", "2025-01-01"}, {"dateTo", "2025-12-31"}}},
      {"cash_flow_grid", {{"dateFrom", "2025-01-01"}, {"dateTo", "2025-12-31"}}},
      {"tax_report", {{"dateFrom", "2025-01-01"}, {"dateTo", "2025-12-31"}}},
      {"investment_report", {{"from", "2025-01-01"}, {"to", "2025-12-31"}}},
      {"get_loan_schedule", {{"accountId", f1_doc["loanTerms"][0]["accountId"]}}},
  };
  // The second argument of each pair goes unchanged to both ledgers, and the report's name in the
  // failure message tells which one differs.
  for (const auto& [name, args] : reports) {
    const json here = ok(name, args);
    const json there = second.commands->ok(name, args);
    EXPECT_EQ(without_row_ids(here), without_row_ids(there)) << name;
  }
}

// The reader's defaults, made visible by importing records that give only
// their required values (in array form) and writing the ledger out again.
TEST_F(ImportTransferTest, DefaultsOfAShortFileShowInItsReExport) {
  // Values are read by position, so a gap before a required value is filled with null, as in
  // [2,"Own",null,"expense"], while those after the last required one are simply left off. The ids
  // 1 to 4 only tie the records of this file together.
  const std::string file = R"({"format":"quillora-transfer","version":1,)"
                           R"("accounts":[[1,"A","investment"]],)"
                           R"("categories":[[2,"Own",null,"expense"]],)"
                           R"("transactions":[[3,1,"2025-01-01","P",null,null,-4,null,"cleared","manual"]],)"
                           R"("transactionSplits":[[3,2,-4]],)"
                           R"("investmentTransactions":[[1,"2025-01-02","buy","X"]],)"
                           R"("holdings":[[1,"X"]],)"
                           R"("recurringBills":[[4,1,"Rent",null,null,-9,"monthly",1,"2025-01-01",null,"2025-02-01"]],)"
                           R"("recurringBillOverrides":[[4,"2025-02-01"]],)"
                           R"("recurringSuggestionDismissals":[[1,"gym"]],)"
                           R"("payeeRules":[["P","exact","Payee"]],)"
                           R"("checkRefTypes":[[1,"ATM"]]})";
  ASSERT_TRUE(call("import_transfer", bytes_arg(file)).ok);
  const json f = json::parse(export_through(commands_, out / "defaults.json"));
  // The ledger gives its own ids, so the new one is taken from the export and used for the
  // expected references below.
  const std::int64_t a = f["accounts"][0]["id"];
  // Compared as a whole object, so a field added to the account export has to be added here too.
  EXPECT_EQ(f["accounts"][0], (json{{"id", a}, {"name", "A"}, {"accountType", "investment"}, {"institution", nullptr},
                                    {"accountNumberMasked", nullptr}, {"creditLimit", nullptr}, {"isActive", true},
                                    {"sortOrder", 0}, {"costBasisMethod", "fifo"}, {"autoAddImports", false},
                                    {"groupId", nullptr}}));
  // Taken from the end and then checked by name, so the test does not depend on this being the
  // only category.
  const json own = f["categories"].back();
  EXPECT_EQ(own["name"], "Own");
  EXPECT_EQ(own["taxRelevant"], false);
  EXPECT_EQ(own["isActive"], true);
  const json t = f["transactions"][0];
  // Stays false although the split below belongs to this transaction: the flag comes from the
  // record and is not worked out from the split list.
  EXPECT_EQ(t["hasSplits"], false);
  EXPECT_TRUE(t["rawBankDescription"].is_null());
  // Ids are compared with those of the re-export, not with the 3 and 2 of the input. The integer
  // -4 in the file equals -4.0 here, because JSON numbers compare by value.
  EXPECT_EQ(f["transactionSplits"][0],
            (json{{"transactionId", t["id"]}, {"categoryId", own["id"]}, {"amount", -4.0}, {"memo", nullptr},
                  {"sortOrder", 0}, {"transferTransactionId", nullptr}, {"transferAccountName", nullptr}}));
  // The four figures left out become 0 and not null, while the text and the link become null.
  EXPECT_EQ(f["investmentTransactions"][0],
            (json{{"accountId", a}, {"date", "2025-01-02"}, {"txnType", "buy"}, {"symbol", "X"}, {"shares", 0.0},
                  {"price", 0.0}, {"fee", 0.0}, {"amount", 0.0}, {"memo", nullptr}, {"linkedTransactionId", nullptr}}));
  // Here an absent price is null but an absent market value is 0, so the two must not be given the
  // same default.
  EXPECT_EQ(f["holdings"][0], (json{{"accountId", a}, {"symbol", "X"}, {"description", nullptr}, {"shares", 0.0},
                                    {"price", nullptr}, {"marketValue", 0.0}, {"priceAsOf", nullptr},
                                    {"source", "manual"}, {"costBasis", nullptr}}));
  const json bill = f["recurringBills"][0];
  EXPECT_EQ(bill["intervalCount"], 1);
  EXPECT_EQ(bill["autoEnter"], false);
  EXPECT_EQ(bill["autoEnterDaysAhead"], 0);
  // The one number among these defaults that is neither 0 nor given in the file.
  EXPECT_EQ(bill["remindDaysAhead"], 3);
  EXPECT_EQ(bill["isActive"], true);
  EXPECT_EQ(bill["isTransfer"], false);
  EXPECT_EQ(f["recurringBillOverrides"][0],
            (json{{"recurringBillId", bill["id"]}, {"occurrenceDate", "2025-02-01"}, {"amount", nullptr},
                  {"payee", nullptr}, {"memo", nullptr}, {"isSkipped", false}, {"isDismissed", false},
                  {"enteredTransactionId", nullptr}}));
  // The file gives no time, so only the type is checked.
  EXPECT_TRUE(f["recurringSuggestionDismissals"][0]["dismissedAt"].is_string());
  // `isAuto` defaults to true, unlike the other flags left out of this file apart from `isActive`.
  EXPECT_EQ(f["payeeRules"].back(), (json{{"matchPattern", "P"}, {"matchType", "exact"}, {"canonicalPayee", "Payee"},
                                          {"categoryId", nullptr}, {"priority", 0}, {"isAuto", true}}));
  // The full list is compared, so this also shows that the import adds no labels beside the one
  // from the file. The extra pair of braces makes an array holding one object.
  EXPECT_EQ(f["checkRefTypes"], (json::array({{{"accountId", a}, {"label", "ATM"}, {"sortOrder", 0}, {"isBuiltin", false}}})));
}

// The cash a file carries into an account kept by hand is the user's money:
// a later price rise shows as a gain instead of being taken out of it.
TEST_F(ImportTransferTest, AHandKeptAccountsCashFromTheFileStaysThroughAPriceRise) {
  // Ten shares at 100 make 1000, and the cash row holds 5000 at a price of 1, so the account
  // starts at 6000.
  const std::string file = R"({"format":"quillora-transfer","version":1,)"
                           R"("accounts":[[1,"Broker","investment"]],)"
                           R"("holdings":[[1,"VTI",null,10,100,1000,"2025-01-02","manual",null],)"
                           R"([1,"$CASH","Uninvested cash",5000,1,5000,"2025-01-02","cash",null]]})";
  ASSERT_TRUE(call("import_transfer", bytes_arg(file)).ok);
  const std::int64_t broker = query_int("SELECT id FROM accounts WHERE name = 'Broker'");
  // The shares go from 1000 to 1500. Cash stays at 5000 and the balance becomes 6500; taking the
  // rise out of cash would leave 4500 and a balance still at 6000.
  ok("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 150}});
  EXPECT_DOUBLE_EQ(5000, query_double("SELECT market_value FROM holdings WHERE symbol = '$CASH'"));
  EXPECT_DOUBLE_EQ(6500, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {broker}));
  // A rise past the cash no longer drains the row away.
  ok("set_holding_price", json{{"accountId", broker}, {"symbol", "VTI"}, {"price", 900}});
  // Now the shares rise from 1500 to 9000. That 7500 is more than the 5000 in cash, so this is the
  // case where the row could have vanished; the balance is 9000 + 5000 = 14000.
  EXPECT_DOUBLE_EQ(5000, query_double("SELECT market_value FROM holdings WHERE symbol = '$CASH'"));
  EXPECT_DOUBLE_EQ(14000, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {broker}));
}

TEST_F(ImportTransferTest, RefusesALedgerWithAnAccountAndBadBytesBeforeTheBody) {
  // A single account is enough for the workspace to count as not empty.
  account("Mine", "checking");
  const std::string file = R"({"format":"quillora-transfer","version":1,"accounts":[{"id":1,"name":"A","accountType":"checking"}]})";
  EXPECT_EQ(call("import_transfer", bytes_arg(file)).error(),
            "Validation error: Transfer import needs an empty workspace (no accounts yet). Import into a fresh file, "
            "or remove existing accounts first.");
  // 256 is the first value that does not fit in a byte, and the next call gives text where an
  // array belongs. Both must fail, with no particular message required.
  EXPECT_FALSE(call("import_transfer", json{{"bytes", {123, 256}}}).ok);
  EXPECT_FALSE(call("import_transfer", json{{"bytes", "{}"}}).ok);
  // Still the one account made above: the refused imports neither added nor removed any.
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts"), 1);
}

}  // namespace
}  // namespace quillora::services::transfer_file
