// import_qif through the command table on small ledgers: what each row
// becomes, the duplicate test, transfers paired across imports, split legs,
// and a recalculation that fails after the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/captured_log.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// A parsed row as the page sends it back; fields not given are null.
json row(std::optional<std::string> date, std::optional<double> amount, std::optional<std::string> payee = "Payee") {
  // An absent optional becomes a JSON null and its key stays, so a test can send a row without a
  // date or an amount. The payee defaults to the text "Payee", which the log test later searches
  // for.
  json r = {{"date", date ? json(*date) : json(nullptr)},
            {"amount", amount ? json(*amount) : json(nullptr)},
            {"payee", payee ? json(*payee) : json(nullptr)},
            {"memo", nullptr},
            {"category", nullptr},
            {"checkNumber", nullptr},
            {"cleared", nullptr},
            {"isTransfer", false},
            {"transferTarget", nullptr},
            {"splits", json::array()}};
  return r;
}
// The category gets the bracket form a QIF file uses for transfers, "[Savings]" for Savings. An
// empty target is still a transfer: the flag is true and the name is "".
json transfer(json r, const std::string& target) {
  r["isTransfer"] = true;
  r["transferTarget"] = target;
  r["category"] = "[" + target + "]";
  return r;
}
// A target turns the line into a transfer leg; without one the flag is false and the target null.
// The fixed memo lets a test tell a leg's memo from its parent's.
json split_line(std::optional<std::string> category, double amount, std::optional<std::string> target = std::nullopt) {
  json s = {{"category", category ? json(*category) : json(nullptr)},
            {"memo", "line"},
            {"amount", amount},
            {"isTransfer", target.has_value()},
            {"transferTarget", target ? json(*target) : json(nullptr)}};
  return s;
}

// Rows go in through import(), which expects the command to succeed; tests of a refusal hand
// opts() to call() and look at the error. What was written is then read from the ledger tables,
// because the reply carries no more than counts and messages.
class ImportQifCommand : public testing::DispatchTest {
 protected:
  json import(std::int64_t account, json rows, bool skip_duplicates = true, json mapping = json::object()) {
    return ok("import_qif", opts(account, std::move(rows), skip_duplicates, std::move(mapping)));
  }
  // The keys for prices and price warnings are left out, so calls built here also show that the
  // command accepts a request without them.
  static json opts(std::int64_t account, json rows, bool skip_duplicates = true, json mapping = json::object()) {
    return {{"opts",
             {{"targetAccountId", account},
              {"sourceAccountIndex", 0},
              {"transactions", std::move(rows)},
              {"categoryMapping", std::move(mapping)},
              {"skipDuplicates", skip_duplicates}}}};
  }
  // The condition is pasted into the statement, so it must be SQL text, with values bound through
  // params. The text "1" holds for every row and counts the whole table.
  std::int64_t count(const std::string& where, const db::Params& params = {}) {
    return query_int("SELECT count(*) FROM transactions WHERE " + where, params);
  }
  // Transfer rows of `account` linked both ways to a row of `other`.
  std::int64_t linked_pairs(std::int64_t account, std::int64_t other) {
    // The join follows the link from a to b and the WHERE clause demands the way back, so a link
    // set on one side alone is not counted. Both names must be NULL too, since linking replaces
    // the name with the id.
    return query_int(
        "SELECT count(*) FROM transactions a JOIN transactions b ON b.id = a.transfer_transaction_id "
        "WHERE a.account_id = ?1 AND b.account_id = ?2 AND b.transfer_transaction_id = a.id "
        "AND a.transfer_account_name IS NULL AND b.transfer_account_name IS NULL",
        {account, other});
  }
};

// Eleven rows go in and five are written: the first, fourth, fifth, sixth and seventh. Their
// amounts -12.5, -3, -4, -30 and -7 give the balance of -56.5 checked at the end, so a split row
// counts once by its total and not again by its lines.
TEST_F(ImportQifCommand, WritesRegisterRowsAndNamesEveryRowItSkips) {
  const std::int64_t checking = add_account("Checking");
  const std::int64_t food = add_category("Food");
  const std::int64_t rent = add_category("Rent");
  json with_everything = row("2024-03-01", -12.5, std::nullopt);
  with_everything["memo"] = "lunch";
  with_everything["checkNumber"] = "1001";
  with_everything["cleared"] = "reconciled";
  with_everything["category"] = "Food";
  // The mapping has "Food" and this row says "food". Mapping keys are compared with their case, so
  // the row is written without a category and without a message.
  json other_case = row("2024-03-02", -3);
  other_case["category"] = "food";
  json unmapped = row("2024-03-03", -4);
  unmapped["category"] = "Nowhere";
  // The parent has a category of its own besides the lines. Written with splits it loses that
  // category, and the last line, with no category and amount 0, is stored all the same.
  json split = row("2024-03-04", -30, "Market");
  split["category"] = "Food";
  split["splits"] = {split_line("Food", -20), split_line("Rent", -10), split_line(std::nullopt, 0)};
  // This row is a transfer and has a split line as well. The transfer wins: the row keeps the
  // target name, and has_splits is 0.
  json split_transfer = transfer(row("2024-03-05", -7), "Elsewhere");
  split_transfer["splits"] = {split_line("Food", -7)};

  // Numbers in the messages are positions in the list as sent, counted from 1 with skipped rows
  // included, so the garbage date after seven rows is "Row 8". A date must be a real calendar day
  // written in full as year-month-day: 31 February, a slashed date and "2024-3-1" all fail.
  const json result = import(checking,
                             {with_everything, row(std::nullopt, -1), row("2024-03-01", std::nullopt), other_case,
                              unmapped, split, split_transfer, row("garbage", -1), row("2024-02-31", -1),
                              row("03/10/2024", -1), row("2024-3-1", -1)},
                             true, {{"Food", food}, {"Rent", rent}, {"Nowhere", nullptr}});
  EXPECT_EQ(json({{"imported", 5},
                  {"skippedDuplicates", 0},
                  {"errors",
                   {"Row 2: missing date, skipped", "Row 3: missing amount, skipped", "Row 8: invalid date, skipped",
                    "Row 9: invalid date, skipped", "Row 10: invalid date, skipped", "Row 11: invalid date, skipped"}},
                  {"pricesApplied", 0}}),
            result);

  EXPECT_EQ(5, count("account_id = ?1 AND source = 'imported' AND bank_transaction_id IS NULL", {checking}));
  // A null payee is stored as "(Unknown)", while memo, check number and status come through as
  // given.
  EXPECT_EQ(1, count("payee = '(Unknown)' AND memo = 'lunch' AND check_number = '1001' AND status = 'reconciled' "
                     "AND category_id = ?1 AND amount = -12.5",
                     {food}));
  // A null cleared field becomes "uncleared", which leaves the first row as the one exception
  // among the five.
  EXPECT_EQ(4, count("status = 'uncleared'"));
  EXPECT_EQ(1, count("date = '2024-03-02' AND category_id IS NULL"));
  EXPECT_EQ(1, count("date = '2024-03-03' AND category_id IS NULL"));
  EXPECT_EQ(1, count("date = '2024-03-04' AND category_id IS NULL AND has_splits = 1"));
  EXPECT_EQ(3, query_int("SELECT count(*) FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id "
                         "WHERE t.date = '2024-03-04'"));
  // sort_order counts from 0 in the order sent, so 1 is the Rent line.
  EXPECT_EQ(rent, query_int("SELECT category_id FROM transaction_splits WHERE sort_order = 1"));
  EXPECT_EQ(1, count("date = '2024-03-05' AND category_id IS NULL AND has_splits = 0 "
                     "AND transfer_account_name = 'Elsewhere'"));
  // Balances are brought up to date.
  EXPECT_DOUBLE_EQ(-56.5, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {checking}));
}

TEST_F(ImportQifCommand, RefusesAnUnknownAccountAndABadStatusWithoutWritingAnything) {
  // The account is needed even when there is nothing to write: an empty list is enough to get this
  // error.
  EXPECT_EQ("Database error: Query returned no rows", call("import_qif", opts(99, json::array())).error());
  const std::int64_t checking = add_account("Checking");
  json bad = row("2024-03-01", -1);
  bad["cleared"] = "maybe";
  // The good row stands before the bad one, so it would remain if rows were kept one by one. One
  // bad status refuses the whole call, unlike a bad date, which costs just its own row.
  const testing::Answer a = call("import_qif", opts(checking, {row("2024-03-01", -2), bad}));
  // rfind with position 0 can match at the start alone, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(0, a.error().rfind("Database error: ", 0)) << a.json;
  EXPECT_EQ(0, count("1"));
  // An empty list still answers and recalculates.
  exec("UPDATE accounts SET current_balance = 99 WHERE id = ?1", {checking});
  // The stored 99 is wrong for an empty account. Ending at 0 shows that the balance is worked out
  // from the rows and not adjusted by what was imported.
  EXPECT_EQ(0, import(checking, json::array())["imported"]);
  EXPECT_DOUBLE_EQ(0, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {checking}));
}

TEST_F(ImportQifCommand, PutsThePriceWarningsFirstAndLogsTheOutcome) {
  const std::int64_t checking = add_account("Checking");
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  // The dateless row adds one skip message to the one price warning, which makes the error_count=2
  // in both log lines.
  json args = opts(checking, {row("2024-03-01", -1), row(std::nullopt, -2)});
  args["opts"]["priceWarnings"] = {"Row 1 in prices: unparseable price, skipped"};
  EXPECT_EQ(json({"Row 1 in prices: unparseable price, skipped", "Row 2: missing date, skipped"}),
            ok("import_qif", args)["errors"]);
  log.stop();
  const std::vector<std::string> lines = log.file_lines();
  // Counts lines that hold the text. Expecting exactly 1 therefore also rules out an outcome
  // logged twice.
  auto count_of = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(1, count_of(" INFO import_qif: quillora_lib::commands::import_qif: QIF import complete account_id=" +
                        std::to_string(checking) + " imported=1 skipped=0 prices_applied=0 error_count=2"))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(1, count_of(" WARN import_qif: quillora_lib::commands::import_qif: QIF import had errors error_count=2"));
  // Nothing of the rows reaches the log.
  EXPECT_EQ(0, count_of("Payee"));
}

TEST_F(ImportQifCommand, SkipsRowsLikeOnesTheAccountHeldBefore) {
  const std::int64_t checking = add_account("Checking");
  struct Case {
    const char* name;
    const char* existing_date;
    double existing_amount;
    const char* existing_payee;
    json incoming;
    bool duplicate;
  };
  // The pairs sit on both sides of each limit. Dates may be one day apart in either direction but
  // not two. Amounts are compared in cents: -45.004 comes to -45.00 and matches, while -42.18 is a
  // cent off -42.17 and does not. Payees match whatever their case, and "Shell" is near enough to
  // "Shell Oil 4432", but "Amazon" is not to "AMZN Mktp US".
  const std::vector<Case> cases = {
      {"next day, case of the payee", "2024-03-10", -42.17, "ACME Hardware", row("2024-03-11", -42.17, "Acme Hardware"),
       true},
      {"day before", "2024-03-10", -42.17, "ACME Hardware", row("2024-03-09", -42.17, "ACME Hardware"), true},
      {"two days later", "2024-03-10", -42.17, "ACME Hardware", row("2024-03-12", -42.17, "Acme Hardware"), false},
      {"one cent apart", "2024-03-10", -42.17, "ACME Hardware", row("2024-03-10", -42.18, "ACME Hardware"), false},
      {"the same cent", "2024-03-10", -45.00, "ACME Hardware", row("2024-03-10", -45.004, "ACME Hardware"), true},
      {"a payee with more after it", "2024-03-10", -20, "Shell Oil 4432", row("2024-03-10", -20, "Shell"), true},
      {"a payee too far off", "2024-03-10", -20, "AMZN Mktp US", row("2024-03-10", -20, "Amazon"), false},
      {"a valid date against an old row's bad one", "03/10/2024", -5, "Cafe", row("2024-03-10", -5, "Cafe"), false},
      {"a transfer row", "2024-03-10", -100, "Move", transfer(row("2024-03-10", -100, "Move"), "Nowhere"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The former case may have left two rows behind, one of them written with the test off.
    // Without emptying the table they could be taken for this case's existing row.
    exec("DELETE FROM transactions");
    add_transaction(checking, c.existing_date, c.existing_amount, c.existing_payee);
    const json result = import(checking, {c.incoming});
    EXPECT_EQ(c.duplicate ? 0 : 1, result["imported"]);
    EXPECT_EQ(c.duplicate ? 1 : 0, result["skippedDuplicates"]);
    // With the test off every row is written.
    EXPECT_EQ(1, import(checking, {c.incoming}, false)["imported"]);
  }
  // Two equal rows of one call are both written: only earlier rows count.
  exec("DELETE FROM transactions");
  EXPECT_EQ(2, import(checking, {row("2024-04-01", -9, "Twice"), row("2024-04-01", -9, "Twice")})["imported"]);
  // The two rows written above now absorb one incoming row each.
  EXPECT_EQ(2, import(checking, {row("2024-04-01", -9, "Twice"), row("2024-04-01", -9, "Twice")})["skippedDuplicates"]);
}

// row() makes no fitid key at all, so a row that doesn't pass through here lacks the field instead
// of holding a null.
json with_fitid(json r, const std::string& fitid) {
  r["fitid"] = fitid;
  return r;
}

TEST_F(ImportQifCommand, OverlappingStatementsKeepEveryRowByItsFitid) {
  const std::int64_t checking = add_account("Checking");
  const json a1 = with_fitid(row("2024-05-02", -3.5, "Coffee Bar"), "A1");
  const json a2 = with_fitid(row("2024-05-03", -20, "Grocer"), "A2");
  const json first = import(checking, {a1, a2});
  EXPECT_EQ(2, first["imported"]);
  // The second statement repeats both rows and brings a second coffee of the
  // same day and price and a new row.
  const json second = import(checking, {a1, a2, with_fitid(row("2024-05-02", -3.5, "Coffee Bar"), "B7"),
                                        with_fitid(row("2024-05-04", -9.99, "Books"), "B8")});
  // A1 and A2 are skipped by their ids. B7 equals A1 in date, amount and payee, yet its unknown id
  // makes it new, and so is B8.
  EXPECT_EQ(2, second["imported"]);
  EXPECT_EQ(2, second["skippedDuplicates"]);
  EXPECT_EQ(4, count("account_id = ?1", {checking}));
  // The inner query sorts the ids so that the joined text has a fixed order. The join drops an id
  // whose register row is gone, so four ids here mean four rows behind them.
  EXPECT_EQ("A1,A2,B7,B8",
            query_text("SELECT group_concat(fitid, ',') FROM (SELECT f.fitid FROM import_fitids f "
                       "JOIN transactions t ON t.id = f.transaction_id ORDER BY f.fitid)"));
  // A file's ids are kept in import_fitids; bank_transaction_id stays NULL in imported rows.
  EXPECT_EQ(0, count("bank_transaction_id IS NOT NULL"));

  // A kept row is an ordinary register row: listed and counted in the balance
  // although uncleared, and its FITID goes when the row does.
  EXPECT_EQ(4, count("status = 'uncleared'"));
  const json page = ok("list_transactions", {{"filter", {{"accountId", checking}, {"limit", 50}, {"offset", 0}}}});
  EXPECT_EQ(4, page["totalCount"]);
  // -3.5 - 20 - 3.5 - 9.99 = -36.99, so both coffees count.
  EXPECT_DOUBLE_EQ(-36.99, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {checking}));
  const std::int64_t b7 = query_int("SELECT transaction_id FROM import_fitids WHERE fitid = 'B7'");
  EXPECT_TRUE(ok("delete_transaction", {{"id", b7}}).is_null());
  // A1, A2 and B8 remain. An id left behind by the deleted row could make a later import skip a
  // row the ledger no longer has.
  EXPECT_EQ(3, query_int("SELECT count(*) FROM import_fitids"));

  // A download's bank id is a FITID too; a row entered by hand, or kept
  // without one, is matched as before.
  exec("DELETE FROM transactions");
  // This row has its id in bank_transaction_id and no entry in import_fitids, so a match on D1 has
  // to come from the column.
  exec("INSERT INTO transactions (account_id, date, payee, amount, status, source, bank_transaction_id) "
       "VALUES (?1, '2024-06-01', 'Downloaded', -7, 'cleared', 'matched', 'D1')",
       {checking});
  add_transaction(checking, "2024-06-02", -8, "By hand");
  // The downloaded row stands for D1, so a copy of it without a FITID is new.
  const json third = import(checking, {with_fitid(row("2024-06-01", -70, "Other text"), "D1"),
                                       with_fitid(row("2024-06-02", -8, "By hand"), "N1"),
                                       row("2024-06-01", -7, "Downloaded")});
  // D1 is skipped by id although amount and payee differ. N1 is an unknown id, but the row entered
  // by hand has none, so date, amount and payee decide and it is skipped too. The last row looks
  // like the downloaded one, which D1 has already used up, so it is written.
  EXPECT_EQ(1, third["imported"]);
  EXPECT_EQ(2, third["skippedDuplicates"]);
}

// A match uses up the stored row: the first coffee claims it, and the second finds none left and
// is written. Otherwise two real purchases of one day and price would shrink to one.
TEST_F(ImportQifCommand, AnExistingRowStandsForOneIncomingRowOfACall) {
  const std::int64_t checking = add_account("Checking");
  const json coffee = row("2024-05-02", -3.5, "Coffee");
  add_transaction(checking, "2024-05-02", -3.5, "Coffee");
  // One coffee in the ledger, two in the file: one of them is new.
  const json result = import(checking, {coffee, coffee});
  EXPECT_EQ(1, result["imported"]);
  EXPECT_EQ(1, result["skippedDuplicates"]);
  // Now the ledger has both; the same file again adds nothing.
  EXPECT_EQ(2, import(checking, {coffee, coffee})["skippedDuplicates"]);
  EXPECT_EQ(2, count("account_id = ?1", {checking}));
}

// The first import has no counterpart to link to, so its transfers carry the other account's name.
// The second finds those rows and links each pair both ways. Five rows in all, three of Checking
// and two of Savings, show that no side is written twice.
TEST_F(ImportQifCommand, TransfersOfTwoImportedAccountsEndAsLinkedPairsInEitherOrder) {
  const std::int64_t checking = add_account("Checking");
  const std::int64_t savings = add_account("Savings");
  // Checking's file: out to Savings, in from Savings; Savings' file: the
  // other sides, a day off and in ASCII case of its own.
  const json checking_rows = {transfer(row("2024-05-01", -100, "To savings"), "Savings"),
                              transfer(row("2024-05-03", 40, "From savings"), "Savings"),
                              row("2024-05-04", -5, "Coffee")};
  const json savings_rows = {transfer(row("2024-05-02", 100, "From checking"), "CHECKING"),
                             transfer(row("2024-05-03", -40, "To checking"), "checking")};
  for (bool checking_first : {true, false}) {
    SCOPED_TRACE(checking_first ? "checking first" : "savings first");
    exec("DELETE FROM transactions");
    const json first = checking_first ? import(checking, checking_rows) : import(savings, savings_rows);
    const json second = checking_first ? import(savings, savings_rows) : import(checking, checking_rows);
    EXPECT_EQ(checking_first ? 3 : 2, first["imported"]);
    EXPECT_EQ(checking_first ? 2 : 3, second["imported"]);
    EXPECT_EQ(5, count("1"));
    EXPECT_EQ(2, linked_pairs(checking, savings));
    EXPECT_EQ(2, linked_pairs(savings, checking));
    // -100 + 40 - 5 = -65 for Checking and 100 - 40 = 60 for Savings: each side of a pair counts
    // in its own account.
    EXPECT_DOUBLE_EQ(-65, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {checking}));
    EXPECT_DOUBLE_EQ(60, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {savings}));

    // The same files again: every row is a duplicate.
    for (auto [account, rows] : {std::pair(checking, checking_rows), std::pair(savings, savings_rows)}) {
      // Linking has cleared the account names in the stored rows, so the repeat must be recognised
      // without them.
      const json again = import(account, rows);
      EXPECT_EQ(0, again["imported"]);
      EXPECT_EQ(static_cast<std::int64_t>(rows.size()), again["skippedDuplicates"]);
    }
    EXPECT_EQ(5, count("1"));
  }
}

TEST_F(ImportQifCommand, ATransferToAnAccountWithoutItsOtherSideStaysNamed) {
  const std::int64_t checking = add_account("Checking");
  const std::int64_t savings = add_account("Savings");
  // Savings holds a named row, but with another amount and too far in time.
  add_transaction(savings, "2024-05-01", 99);
  exec("UPDATE transactions SET transfer_account_name = 'Checking'");
  // Here the amount is the exact opposite of the incoming -100, but the date is 30 days earlier.
  add_transaction(savings, "2024-04-01", 100);
  exec("UPDATE transactions SET transfer_account_name = 'Checking' WHERE date = '2024-04-01'");
  EXPECT_EQ(2, import(checking, {transfer(row("2024-05-01", -100), "Savings"), transfer(row("2024-05-01", -1), "")})[
                   "imported"]);
  EXPECT_EQ(1, count("account_id = ?1 AND transfer_account_name = 'Savings' AND transfer_transaction_id IS NULL",
                     {checking}));
  // The empty target is stored as '' and not as NULL, so the row still differs from one that is no
  // transfer.
  EXPECT_EQ(1, count("account_id = ?1 AND transfer_account_name = '' AND transfer_transaction_id IS NULL", {checking}));
  EXPECT_EQ(2, count("account_id = ?1 AND transfer_transaction_id IS NULL", {savings}));
}

TEST_F(ImportQifCommand, SplitLegsGoToExistingAccountsAndArePairedWithOnesImportedLater) {
  const std::int64_t checking = add_account("Checking");
  const std::int64_t savings = add_account("Savings");
  json paycheck = row("2024-06-01", 1000, "Employer");
  paycheck["checkNumber"] = "77";
  // The lines add up to the parent: 1300 - 200 - 100 + 0 = 1000. Savings exists, Brokerage does
  // not yet, and the last line names the importing account itself, in another case.
  paycheck["splits"] = {split_line(std::nullopt, 1300), split_line(std::nullopt, -200, "Savings"),
                        split_line(std::nullopt, -100, "Brokerage"), split_line(std::nullopt, 0, "checking")};
  EXPECT_EQ(1, import(checking, {paycheck})["imported"]);
  // A leg row in Savings at once, linked to the parent.
  const std::int64_t parent = query_int("SELECT id FROM transactions WHERE account_id = ?1", {checking});
  // The leg has the opposite sign of its line, 200 for -200. Payee and check number come from the
  // parent and the memo from the line. The leg is not counted in "imported", which stays at 1.
  EXPECT_EQ(1, count("account_id = ?1 AND amount = 200 AND transfer_transaction_id = ?2 AND status = 'uncleared' "
                     "AND payee = 'Employer' AND memo = 'line' AND check_number = '77'",
                     {savings, parent}));
  EXPECT_EQ(1, query_int("SELECT count(*) FROM transaction_splits WHERE transfer_account_name = 'Brokerage' "
                         "AND transfer_transaction_id IS NULL"));
  // The line that points back to its own account ends as a plain line, with neither a name nor a
  // link.
  EXPECT_EQ(1, query_int("SELECT count(*) FROM transaction_splits WHERE sort_order = 3 AND category_id IS NULL "
                         "AND transfer_transaction_id IS NULL AND transfer_account_name IS NULL"));
  EXPECT_DOUBLE_EQ(200, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {savings}));

  // Savings' own file holds that leg: a duplicate when duplicates are
  // skipped, else found as the leg: nothing more is written, it counts.
  const json leg_seen_from_savings = {transfer(row("2024-06-02", 200, "Employer"), "Checking")};
  EXPECT_EQ(1, import(savings, leg_seen_from_savings)["skippedDuplicates"]);
  // Even with the duplicate test off no second row appears, because the incoming row is recognised
  // as the leg already there.
  EXPECT_EQ(1, import(savings, leg_seen_from_savings, false)["imported"]);
  EXPECT_EQ(1, count("account_id = ?1", {savings}));

  // The brokerage account is created later; its file's row takes the split line.
  const std::int64_t brokerage = add_account("Brokerage");
  EXPECT_EQ(1, import(brokerage, {transfer(row("2024-06-01", 100, "Employer"), "Checking")})["imported"]);
  const std::int64_t leg = query_int("SELECT id FROM transactions WHERE account_id = ?1", {brokerage});
  EXPECT_EQ(parent, query_int("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {leg}));
  // The two ends point to different kinds of row: the leg holds the id of the parent transaction,
  // while the split line, not the parent, holds the id of the leg. Linking also clears the line's
  // account name.
  EXPECT_EQ(leg, query_int("SELECT transfer_transaction_id FROM transaction_splits WHERE amount = -100 "
                           "AND transfer_account_name IS NULL"));
  // And a split line whose counterpart was there first links to it.
  const std::int64_t loan = add_account("Loan");
  import(loan, {transfer(row("2024-06-10", 50, "Payment"), "Checking")});
  json payment = row("2024-06-10", -80, "Payment");
  payment["splits"] = {split_line(std::nullopt, -30), split_line(std::nullopt, -50, "Loan")};
  import(checking, {payment});
  // One row still: the line of -50 took the waiting 50 as its leg instead of writing another.
  EXPECT_EQ(1, count("account_id = ?1", {loan}));
  const std::int64_t loan_row = query_int("SELECT id FROM transactions WHERE account_id = ?1", {loan});
  // The loan's row has the payee "Payment" as well, so the amount is needed to find the parent.
  const std::int64_t payment_id = query_int("SELECT id FROM transactions WHERE payee = 'Payment' AND amount = -80");
  EXPECT_EQ(1, count("id = ?1 AND transfer_transaction_id = ?2 AND transfer_account_name IS NULL",
                     {loan_row, payment_id}));
  EXPECT_EQ(loan_row, query_int("SELECT transfer_transaction_id FROM transaction_splits WHERE transaction_id = ?1 "
                                "AND sort_order = 1",
                                {payment_id}));
}

TEST_F(ImportQifCommand, AFailedRecalculationAfterTheCommitIsNamedAndTheOthersStillRun) {
  const std::int64_t checking = add_account("Checking");
  const std::int64_t savings = add_account("Savings");
  // The WHEN clause limits the trigger to Checking, so the update of Savings can succeed.
  // RAISE(ABORT) makes the one statement fail, and its text turns up in the message below.
  exec("CREATE TRIGGER no_balance BEFORE UPDATE OF current_balance ON accounts WHEN NEW.id = " +
       std::to_string(checking) + " BEGIN SELECT RAISE(ABORT, 'balances are stuck'); END");
  json moved = row("2024-07-01", -10);
  // The leg in Savings gives this one import two accounts to recalculate.
  moved["splits"] = {split_line(std::nullopt, -10, "Savings")};
  const json result = import(checking, {moved});
  // The call still succeeds and counts its row, since the rows were committed before the balances
  // were worked out. The failure is reported under the account's name.
  EXPECT_EQ(json({{"imported", 1},
                  {"skippedDuplicates", 0},
                  {"errors",
                   {"Balances of Checking could not be brought up to date (Database error: balances are stuck); they "
                    "will be recalculated the next time this ledger is unlocked."}},
                  {"pricesApplied", 0}}),
            result);
  EXPECT_EQ(1, count("account_id = ?1", {checking}));
  // The aborted update leaves the old balance of 0, although the row of -10 is in the ledger.
  EXPECT_DOUBLE_EQ(0, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {checking}));
  // Savings comes after the failed account and is brought up to date.
  EXPECT_DOUBLE_EQ(10, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {savings}));
}

}  // namespace
}  // namespace quillora::commands
