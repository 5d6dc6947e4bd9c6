// The transfer import: the checks on the file before the ledger is reached,
// the refusals that leave nothing behind, the merges of groups and
// categories, which transfer links are made, what is dropped or cleared, and
// the recalculation after the commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/export/transfer_file/transfer_export.h"
#include "services/export/transfer_file/transfer_import.h"
#include "support/captured_log.h"
#include "support/ledger_fixture.h"

namespace quillora::services::transfer_file {
namespace {

using nlohmann::json;

// Copies the text byte for byte, so a test can hand over input that is not UTF-8: "\xFF" becomes
// the single byte 255. The braces pick the iterator-range constructor, because string iterators do
// not convert to bytes.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// With no argument this gives the smallest file the import takes: the marker and version 1, with
// no lists. The update overwrites a key that is already there, so a caller that passes "version"
// would replace the 1.
json doc(json lists = json::object()) {
  json d = {{"format", kFormat}, {"version", 1}};
  d.update(lists);
  return d;
}

// Without a group the key is left out altogether rather than written as null. The group is an id
// within the file; the import has to turn it into a ledger id.
json account(std::int64_t id, const char* name = "Acct", std::optional<std::int64_t> group = std::nullopt) {
  json a = {{"id", id}, {"name", name}, {"accountType", "checking"}};
  if (group) a["groupId"] = *group;
  return a;
}

// The payee is built from the file id, "T" and the number, because the row gets a new id in the
// ledger. That payee is how txn_id, link_of and name_of find the row again, so a test must not use
// one file id for two transactions. The date is the same for all rows, and the default amount of
// -1 makes a balance read as minus the number of rows.
json txn(std::int64_t id, std::int64_t account_id, double amount = -1) {
  return {{"id", id},          {"accountId", account_id}, {"date", "2024-03-01"}, {"payee", "T" + std::to_string(id)},
          {"amount", amount},  {"status", "cleared"},     {"source", "manual"}};
}

// Adds two things to the ledger fixture: ways to run an import from text or from JSON, and lookups
// that lead from an id in the file to the row it became.
class TransferImportTest : public testing::LedgerTest {
 protected:
  // Takes raw text because some cases cannot be built as JSON. Dumping a json value throws on a
  // string that is not UTF-8, and it cannot produce a byte order mark or trailing characters
  // either.
  Result<TransferImportSummary> import_text(const std::string& text) {
    return import_transfer(db::LazyDatabase::of(db()), bytes_of(text));
  }
  // The json type keeps object keys sorted, so the lists reach the importer in alphabetical order,
  // whatever order a test writes them in. The order of rows inside a list is kept.
  Result<TransferImportSummary> import(const json& d) { return import_text(d.dump()); }

  // An import that goes through by mistake gives the text "imported", so the comparison fails with
  // a readable message instead of asking a successful result for its error.
  std::string error_of(const json& d) {
    auto r = import(d);
    return r.ok() ? std::string("imported") : r.error().display();
  }

  // What a refused import must leave as it found it: the row count of every
  // table the file carries.
  using Counts = std::vector<std::int64_t>;
  // The counts follow the order of carried_tables(), so two results can be compared position by
  // position. They hold numbers of rows, not contents.
  Counts counts() {
    Counts out;
    for (const CarriedTable& t : carried_tables()) out.push_back(query_int("SELECT count(*) FROM " + std::string(t.table)));
    return out;
  }

  std::int64_t txn_id(std::int64_t file_id) {
    return query_int("SELECT id FROM transactions WHERE payee = ?1", {"T" + std::to_string(file_id)});
  }
  // An empty optional stands for a NULL link, which keeps "not linked" apart from a link to some
  // id.
  std::optional<std::int64_t> link_of(std::int64_t file_id) {
    return query<std::optional<std::int64_t>>("SELECT transfer_transaction_id FROM transactions WHERE payee = ?1",
                                              {"T" + std::to_string(file_id)});
  }
  std::optional<std::string> name_of(std::int64_t file_id) {
    return query_text("SELECT transfer_account_name FROM transactions WHERE payee = ?1",
                      {"T" + std::to_string(file_id)});
  }
};

// Every check on the file comes before the ledger: the same answer with no
// ledger, and with a ledger that would refuse the import, which keeps its rows.
TEST_F(TransferImportTest, ChecksTheFileBeforeTheLedgerInOrder) {
  // Begins the message both for text that is not JSON and for JSON with the wrong structure.
  // Columns count from 1. The shortest valid file is 42 characters long, so the second object in
  // the trailing characters case starts at column 43. In the missing field case the empty account
  // closes at column 56, which is the position reported.
  const std::string prefix = "Parse error: Not a valid Quillora transfer file: ";
  struct Case {
    std::string text;
    std::string error;
  };
  // The cases pin the order of the checks: UTF-8, then JSON and structure, then the format marker,
  // then the version. Version 2 with an account lacking its id reports the missing field, so
  // structure comes before version; a foreign marker with version 7 reports the marker, so marker
  // comes before version. The byte order mark is valid UTF-8 and fails at the JSON step instead.
  // In the second case C3 opens a two-byte sequence that 28 cannot continue. The version
  // 4294967295 is the largest unsigned 32-bit value and must be printed whole, not wrapped.
  const std::vector<Case> cases = {
      {"\xFF", "Parse error: Transfer file is not valid UTF-8"},
      {"{\"format\":\"quillora-transfer\",\"version\":1,\"source\":\"\xC3\x28\"}",
       "Parse error: Transfer file is not valid UTF-8"},
      {"", prefix + "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{\"format\":\"quillora-transfer\",\"version\":1}", prefix + "expected value at line 1 column 1"},
      {R"({"format":"quillora-transfer","version":1}{})", prefix + "trailing characters at line 1 column 43"},
      {R"({"format":"quillora-transfer","version":2,"accounts":[{}]})",
       prefix + "missing field `id` at line 1 column 56"},
      {R"({"format":"Quillora-Transfer","version":1})",
       "Parse error: Not a Quillora transfer file (wrong format marker)"},
      {R"({"format":"other","version":7})", "Parse error: Not a Quillora transfer file (wrong format marker)"},
      {R"({"format":"quillora-transfer","version":2})",
       "Validation error: This transfer file was made by a newer version of Quillora (file version 2, supported 1). "
       "Update this app, then import again."},
      {R"({"format":"quillora-transfer","version":4294967295})",
       "Validation error: This transfer file was made by a newer version of Quillora (file version 4294967295, "
       "supported 1). Update this app, then import again."},
  };
  // One account is enough for the ledger to refuse a file that carries accounts. Getting the
  // file's own error in spite of it shows that the file was judged first.
  add_account("Existing");
  const Counts before = counts();
  for (const Case& c : cases) {
    // Run without a ledger, a check that needed the database would answer "Not initialized" here
    // instead of the expected file error.
    auto closed = import_transfer(db::LazyDatabase::none(), bytes_of(c.text));
    ASSERT_FALSE(closed.ok()) << c.text;
    EXPECT_EQ(closed.error().display(), c.error) << c.text;
    auto open = import_text(c.text);
    ASSERT_FALSE(open.ok()) << c.text;
    EXPECT_EQ(open.error().display(), c.error) << c.text;
  }
  EXPECT_EQ(counts(), before);

  // A sound file passes all the checks, so now the missing ledger is what gets reported. The next
  // check does the same with the open ledger, where the existing account is the reason for the
  // refusal.
  auto closed = import_transfer(db::LazyDatabase::none(), bytes_of(doc().dump()));
  EXPECT_EQ(closed.error().display(), "Not initialized: Database not open");
  EXPECT_EQ(error_of(doc({{"accounts", {account(1)}}})), std::string("Validation error: ") + kNeedsEmptyWorkspace);
  EXPECT_EQ(counts(), before);
}

TEST_F(TransferImportTest, TakesVersionZeroAndTrailingWhiteSpace) {
  // Version 0 is below the supported 1 and is accepted; the refusal is for newer files. Spaces,
  // line ends and tabs after the closing brace are allowed, unlike the second object in the test
  // above.
  auto r = import_text(R"({"format":"quillora-transfer","version":0,"accounts":[{"id":4,"name":"A","accountType":"savings"}]})"
                  " \r\n\t");
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->accounts, 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts WHERE name = 'A' AND account_type = 'savings'"), 1);
}

TEST_F(TransferImportTest, AnswersTheFilesListLengthsMergedRowsIncluded) {
  // A payee rule and a group already in the ledger do not block a file with accounts, so an empty
  // workspace here does not mean that all tables are empty.
  exec("INSERT INTO payee_rules (match_pattern, match_type, canonical_payee) VALUES ('x', 'exact', 'X')");
  exec("INSERT INTO account_groups (name, sort_order) VALUES ('Kept', 0)");
  // This test does not add a food category itself. The file's "food & dining" has to merge into a
  // row the ledger already holds in another letter case, which is why the lowercase spelling is
  // counted as 0 below. The two budgets share category and month, so the second has no place of
  // its own.
  json f = doc({{"accounts", {account(1), account(2), account(3)}},
                {"categories",
                 {{{"id", 1}, {"name", "food & dining"}, {"categoryType", "expense"}},
                  {{"id", 2}, {"name", "New One"}, {"categoryType", "income"}}}},
                {"budgets", {{{"categoryId", 1}, {"month", "2024-01"}, {"amount", 5}},
                             {{"categoryId", 1}, {"month", "2024-01"}, {"amount", 6}}}}});
  // The first push_back turns the missing list into an array. File ids run from 100 to 219, and i
  // % 3 deals them out to accounts 1, 2 and 3, 40 to each.
  for (int i = 0; i < 120; ++i) f["transactions"].push_back(txn(100 + i, 1 + i % 3));
  auto r = import(f);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // The summary repeats the lengths of the file's lists, not the number of rows inserted. Two
  // budgets are answered although one row exists, the first, with amount 5; two categories are
  // answered although one was merged.
  EXPECT_EQ(r->accounts, 3);
  EXPECT_EQ(r->transactions, 120);
  EXPECT_EQ(r->categories, 2);
  EXPECT_EQ(r->budgets, 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM budgets"), 1);
  EXPECT_EQ(query_double("SELECT amount FROM budgets"), 5.0);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE name = 'food & dining'"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE name = 'New One' AND category_type = 'income'"), 1);
}

TEST_F(TransferImportTest, AFileWithoutAccountsImportsAndTouchesNoHolding) {
  // A file may leave out any list used elsewhere in these tests, accounts included. The rule does
  // not say whether it is automatic, and the row is expected with is_auto set to 1.
  auto r = import(doc({{"payeeRules", {{{"matchPattern", "GYM"}, {"matchType", "exact"}, {"canonicalPayee", "Gym"}}}}}));
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->accounts, 0);
  EXPECT_EQ(r->payee_rules, 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM payee_rules WHERE canonical_payee = 'Gym' AND is_auto = 1"), 1);
}

TEST_F(TransferImportTest, RepeatedIdsGoToTheRowMadeLastAndUnknownReferencesToNull) {
  // Account 42 is not in the file. As the target of a transfer it is optional, so it becomes NULL;
  // an unknown account that owns the row would refuse the whole import instead.
  json bill = {{"id", 3}, {"accountId", 1}, {"payee", "Rent"}, {"amount", -900}, {"frequency", "monthly"},
               {"startDate", "2024-01-01"}, {"nextDueDate", "2024-02-01"}, {"transferToAccountId", 42}};
  // Carries two optional references that lead nowhere, to a category and to a bill. Both must be
  // cleared while the transaction itself is kept.
  json orphan_refs = txn(2, 1);
  orphan_refs["categoryId"] = 404;
  orphan_refs["recurringBillId"] = 505;
  json billed = txn(3, 1);
  billed["recurringBillId"] = 3;
  // Both accounts use id 1. Each gets its own row, but the second replaces the first as the
  // meaning of id 1, so the bill and the three transactions all go to "Second".
  auto r = import(doc({{"accounts", {account(1, "First"), account(1, "Second")}},
                       {"recurringBills", {bill}},
                       {"transactions", {txn(1, 1), orphan_refs, billed}}}));
  ASSERT_TRUE(r.ok()) << r.error().display();
  const std::int64_t second = query_int("SELECT id FROM accounts WHERE name = 'Second'");
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM transactions WHERE account_id = ?1", {second}), 3);
  EXPECT_EQ(query_int("SELECT account_id FROM recurring_bills"), second);
  EXPECT_EQ(query_int("SELECT count(*) FROM recurring_bills WHERE transfer_to_account_id IS NULL"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM transactions WHERE payee = 'T2' AND category_id IS NULL "
                      "AND recurring_bill_id IS NULL"),
            1);
  EXPECT_EQ(query_int("SELECT recurring_bill_id FROM transactions WHERE payee = 'T3'"),
            query_int("SELECT id FROM recurring_bills"));
  // Three transactions of -1 each give -3, which also shows that the recalculation used the
  // account the rows were moved to.
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {second}), -3.0);
}

// Unpadded bill dates land zero-padded, so auto-entry reads them as dates;
// a text that is no date at all is kept as it came.
TEST_F(TransferImportTest, BillDatesLandZeroPadded) {
  json padded = {{"id", 1}, {"accountId", 1}, {"payee", "Gym"}, {"amount", -39}, {"frequency", "monthly"},
                 {"startDate", "2024-1-5"}, {"endDate", "2025-6-5"}, {"nextDueDate", "2024-2-5"}};
  // "soon" is no date in form, and 2024-02-30 has the right form but names a day that does not
  // exist. Neither may be refused, cleared or shifted to another day.
  json odd = {{"id", 2}, {"accountId", 1}, {"payee", "Odd"}, {"amount", -1}, {"frequency", "monthly"},
              {"startDate", "soon"}, {"nextDueDate", "2024-02-30"}};
  auto r = import(doc({{"accounts", {account(1)}}, {"recurringBills", {padded, odd}}}));
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(query_text("SELECT start_date || ' ' || end_date || ' ' || next_due_date FROM recurring_bills "
                       "WHERE payee = 'Gym'"),
            "2024-01-05 2025-06-05 2024-02-05");
  // The end date is left out of this query because the odd bill has none: joining a NULL with ||
  // would make the whole text NULL.
  EXPECT_EQ(query_text("SELECT start_date || ' ' || next_due_date FROM recurring_bills WHERE payee = 'Odd'"),
            "soon 2024-02-30");
}

TEST_F(TransferImportTest, ReusesGroupsByNameInAnyLetterCase) {
  const std::int64_t savings = insert("INSERT INTO account_groups (name, sort_order) VALUES ('savings', 5)");
  // Groups merge with the ledger and with each other. Id 7 finds "savings"; id 8 makes "Cash"; id
  // 9 finds the row just made for id 8. Group 99 is not in the file, so account D ends up with no
  // group.
  ASSERT_TRUE(import(doc({{"accountGroups",
                           {{{"id", 7}, {"name", "Savings"}, {"sortOrder", 3}},
                            {{"id", 8}, {"name", "Cash"}, {"sortOrder", 1}},
                            {{"id", 9}, {"name", "CASH"}, {"sortOrder", 2}}}},
                          {"accounts", {account(1, "A", 7), account(2, "B", 8), account(3, "C", 9), account(4, "D", 99)}}}))
                  .ok());
  // One group was there and one was made. A reused row keeps its own spelling, and "Cash" keeps
  // sort order 1 from the entry that made it, not 2 from the one that merged into it.
  EXPECT_EQ(query_int("SELECT count(*) FROM account_groups"), 2);
  EXPECT_EQ(query_text("SELECT name FROM account_groups WHERE id = ?1", {savings}), "savings");
  EXPECT_EQ(query_int("SELECT sort_order FROM account_groups WHERE name = 'Cash'"), 1);
  EXPECT_EQ(query_int("SELECT group_id FROM accounts WHERE name = 'A'"), savings);
  EXPECT_EQ(query_int("SELECT group_id FROM accounts WHERE name = 'B'"),
            query_int("SELECT group_id FROM accounts WHERE name = 'C'"));
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts WHERE name = 'D' AND group_id IS NULL"), 1);
}

TEST_F(TransferImportTest, MergesCategoriesByParentAndNameAndPlacesChildrenBeforeParents) {
  const std::int64_t food = add_category("food");
  const std::int64_t groceries = add_category("groceries", food, "Daily");
  // Gives the existing row a value in each column whose merge is checked below, so that a value
  // kept can be told from a value replaced or cleared.
  exec("UPDATE categories SET icon = 'cart', color = 'red', tax_relevant = 1 WHERE id = ?1", {groceries});
  const std::int64_t rent = add_category("Rent");
  const std::int64_t before = query_int("SELECT count(*) FROM categories");
  // Kid comes before its parent 31 and Groceries before its parent 1, so file order cannot be
  // insertion order. Groceries can be matched only once Food has been matched, because the search
  // goes by parent and name together.
  ASSERT_TRUE(import(doc({{"categories",
                           {{{"id", 30}, {"name", "Kid"}, {"parentId", 31}, {"categoryType", "expense"}},
                            {{"id", 2}, {"name", "Groceries"}, {"parentId", 1}, {"categoryType", "income"},
                             {"color", "blue"}, {"taxRelevant", false}, {"isActive", false}},
                            {{"id", 1}, {"name", "Food"}, {"categoryType", "expense"}},
                            {{"id", 31}, {"name", "Parent"}, {"categoryType", "expense"}, {"icon", "p"}},
                            {{"id", 5}, {"name", "RENT"}, {"categoryType", "expense"}, {"taxRelevant", true}}}}}))
                  .ok());
  // Kid and Parent are new; Food, Groceries and RENT merge into rows that exist.
  EXPECT_EQ(query_int("SELECT count(*) FROM categories"), before + 2);
  // Read in order: the ledger's name and type stay, although the file says "Groceries" and income.
  // The colour and the active flag come from the file. Tax relevance stays 1 although the file
  // says false. The icon and the group, which the file leaves out, are cleared.
  EXPECT_EQ(query_text("SELECT name || '/' || category_type || '/' || color || '/' || is_active || '/' || "
                       "tax_relevant || '/' || (icon IS NULL) || '/' || (category_group IS NULL) "
                       "FROM categories WHERE id = ?1",
                       {groceries}),
            "groceries/expense/blue/0/1/1/1");
  // The other direction of the tax flag: a true in the file does reach the existing row. Together
  // with groceries this means a merge can set the flag but not take it away.
  EXPECT_EQ(query_int("SELECT tax_relevant FROM categories WHERE id = ?1", {rent}), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories c JOIN categories p ON p.id = c.parent_id "
                      "WHERE c.name = 'Kid' AND p.name = 'Parent' AND p.icon = 'p'"),
            1);
}

TEST_F(TransferImportTest, RefusalsLeaveNothingOfTheFile) {
  exec("INSERT INTO account_groups (name, sort_order) VALUES ('Mine', 0)");
  // Valid rows in six lists, so that a refusal late in the import has earlier inserts to undo. The
  // cases start from this and spoil one list at a time.
  const json base = {{"accountGroups", {{{"id", 1}, {"name", "G"}, {"sortOrder", 0}}}},
                     {"accounts", {account(1, "A", 1), account(2, "B")}},
                     {"categories", {{{"id", 1}, {"name", "Cat"}, {"categoryType", "expense"}}}},
                     {"transactions", {txn(1, 1)}},
                     {"payeeRules", {{{"matchPattern", "P"}, {"matchType", "exact"}, {"canonicalPayee", "P"}}}},
                     {"holdings", {{{"accountId", 2}, {"symbol", "ABC"}}}}};
  // Replaces the whole list instead of adding to it. The other lists stay valid, so the replaced
  // one is the cause of the error.
  auto with = [&](const char* list, json rows) {
    json d = doc(base);
    d[list] = rows;
    return d;
  };
  // One message covers three shapes: two categories that are each other's parent, one that is its
  // own parent, and one whose parent 40 is not in the file. In none of them can the category be
  // placed after its parent.
  const std::string cycle = "Parse error: Transfer file has a category parent cycle";
  // The unknown account cases name the id, as the base holds just accounts 1 and 2. The "Database
  // error" cases get past the file checks: repeated loan terms, a repeated holding, and type words
  // that are not accepted. Unlike repeated budgets, where the first is kept, a repeated holding or
  // loan term refuses the file.
  const std::vector<std::pair<json, std::string>> cases = {
      {with("categories", {{{"id", 1}, {"name", "A"}, {"parentId", 2}, {"categoryType", "expense"}},
                           {{"id", 2}, {"name", "B"}, {"parentId", 1}, {"categoryType", "expense"}}}),
       cycle},
      {with("categories", {{{"id", 1}, {"name", "A"}, {"parentId", 1}, {"categoryType", "expense"}}}), cycle},
      {with("categories", {{{"id", 1}, {"name", "A"}, {"parentId", 40}, {"categoryType", "expense"}}}), cycle},
      {with("transactions", {txn(1, 17)}), "Parse error: Transfer file references unknown account 17"},
      {with("balanceSnapshots", {{{"accountId", 3}, {"date", "2024-01-01"}, {"balance", 1}}}),
       "Parse error: Transfer file references unknown account 3"},
      {with("recurringSuggestionDismissals", {{{"accountId", 9}, {"payeeLower", "x"}}}),
       "Parse error: Transfer file references unknown account 9"},
      {with("loanTerms", {{{"accountId", 1}, {"annualRatePct", 5}, {"paymentAmount", 9}, {"paymentDayOfMonth", 1}},
                          {{"accountId", 1}, {"annualRatePct", 6}, {"paymentAmount", 9}, {"paymentDayOfMonth", 1}}}),
       "Database error: "},
      {with("holdings", {{{"accountId", 2}, {"symbol", "ABC"}}, {{"accountId", 2}, {"symbol", "ABC"}}}),
       "Database error: "},
      {with("investmentTransactions",
            {{{"accountId", 2}, {"date", "2024-01-01"}, {"txnType", "gift"}, {"symbol", "ABC"}}}),
       "Database error: "},
      {with("payeeRules", {{{"matchPattern", "P"}, {"matchType", "fuzzy"}, {"canonicalPayee", "P"}}}),
       "Database error: "},
      {with("accounts", {account(1), {{"id", 2}, {"name", "B"}, {"accountType", "wallet"}}}), "Database error: "},
  };
  const Counts before = counts();
  for (const auto& [file, error] : cases) {
    const std::string got = error_of(file);
    // Compares just the start of the message, because the rest of a database error is not fixed
    // here. The check below then makes sure that some detail follows the prefix.
    EXPECT_EQ(got.substr(0, error.size()), error) << file.dump();
    if (error == "Database error: ") {
      EXPECT_GT(got.size(), error.size());
    }
    // Compared after each case, not once at the end. An account left behind would also make the
    // next case fail for a different reason, the ledger no longer being empty.
    EXPECT_EQ(counts(), before) << file.dump();
  }
}

TEST_F(TransferImportTest, LinksOnlyTransfersTheOtherSideConfirms) {
  json f = doc({{"accounts", {account(1, "A"), account(2, "B")}}});
  // Adds a transaction to the shared file. Without a peer or a name the key is left out, so the
  // row makes no transfer claim of its own.
  auto row = [&](std::int64_t id, std::int64_t acct, std::optional<std::int64_t> peer, const char* name = nullptr) {
    json t = txn(id, acct);
    if (peer) t["transferTransactionId"] = *peer;
    if (name) t["transferAccountName"] = name;
    f["transactions"].push_back(t);
  };
  // Adds a split that names the transaction on the other side. The owner needs no link of its own:
  // the leg is the owner's half of the agreement.
  auto leg = [&](std::int64_t owner, std::int64_t mirror, const char* name) {
    f["transactionSplits"].push_back(
        {{"transactionId", owner}, {"amount", -1}, {"transferTransactionId", mirror}, {"transferAccountName", name}});
  };
  row(10, 1, 11, "B");                 // a pair
  row(11, 2, 10, "A");
  row(12, 1, 999, "Old Bank");         // peer not in the file
  row(13, 1, 13, "Self");              // names itself
  // Being named is not enough. 14 names 15, but 15 names 16, so 14 stays unlinked while 15 and 16
  // form a pair.
  row(14, 1, 15, "Chain");             // 15 pairs with 16, not with 14
  row(15, 2, 16, "B");
  row(16, 2, 15, "B");
  row(20, 1, std::nullopt);            // owner of a leg that its mirror confirms
  // 21 names 20, and 20 answers through its leg rather than through a link on its own row. That is
  // enough to link both 21 and the leg.
  row(21, 2, 20, "A");
  row(22, 1, std::nullopt);            // owner of a leg whose mirror names no one
  row(23, 2, std::nullopt);
  row(24, 1, std::nullopt);            // owner of a leg whose mirror is not in the file
  // Makes the same claim on 20 as row 21 does, but the leg of 20 points to 21, so this one is
  // refused.
  row(25, 2, 20, "A");                 // claims 20, which has no leg to it
  leg(20, 21, "B");
  leg(22, 23, "Unconfirmed");
  leg(24, 998, "Gone");
  // With no owner there is no row to attach it to, so it is dropped. It must not count as an
  // orphan leg either, nor disturb the link between 20 and 21.
  leg(997, 21, "Ownerless");           // its owner is not in the file

  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ASSERT_TRUE(import(f).ok());
  log.stop();

  EXPECT_EQ(link_of(10), txn_id(11));
  EXPECT_EQ(link_of(11), txn_id(10));
  // Once a link is made, the stored account name is cleared, as the linked row can supply it. An
  // unlinked transfer keeps its name, the one trace left of the other side.
  EXPECT_EQ(name_of(10), std::nullopt);
  EXPECT_EQ(name_of(11), std::nullopt);
  for (std::int64_t unpaired : {12, 13, 14, 25}) EXPECT_EQ(link_of(unpaired), std::nullopt) << unpaired;
  EXPECT_EQ(name_of(12), "Old Bank");
  EXPECT_EQ(name_of(13), "Self");
  EXPECT_EQ(name_of(14), "Chain");
  EXPECT_EQ(link_of(15), txn_id(16));
  EXPECT_EQ(link_of(16), txn_id(15));
  EXPECT_EQ(link_of(21), txn_id(20));
  // 23 never claimed a peer, so its NULL is not a lost link and it is not among the four transfers
  // logged below.
  EXPECT_EQ(link_of(23), std::nullopt);

  // NULL is shown as "-", since joining a NULL with || would lose the whole text. A linked leg
  // reads as an id and "/-", an orphan as "-/" and its name.
  auto leg_of = [&](std::int64_t owner) {
    return query_text("SELECT COALESCE(CAST(transfer_transaction_id AS TEXT), '-') || '/' || "
                      "COALESCE(transfer_account_name, '-') FROM transaction_splits WHERE transaction_id = ?1",
                      {txn_id(owner)});
  };
  EXPECT_EQ(leg_of(20), std::to_string(txn_id(21)) + "/-");
  EXPECT_EQ(leg_of(22), "-/Unconfirmed");
  EXPECT_EQ(leg_of(24), "-/Gone");
  EXPECT_EQ(query_int("SELECT count(*) FROM transaction_splits"), 3);

  // The log has one line per kind with a total, not one per row. The four transfers are 12, 13, 14
  // and 25; the two legs are those owned by 22 and 24.
  int transfers = 0, legs = 0;
  for (const std::string& line : log.file_lines()) {
    if (line.find("linked transfers imported unpaired") != std::string::npos) {
      ++transfers;
      EXPECT_NE(line.find("transfers=4"), std::string::npos) << line;
    }
    if (line.find("split transfer legs imported as orphans") != std::string::npos) {
      ++legs;
      EXPECT_NE(line.find("legs=2"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(transfers, 1);
  EXPECT_EQ(legs, 1);
}

TEST_F(TransferImportTest, DropsClearsAndKeepsFirstAsTheFileDeserves) {
  // Each list mixes good rows with bad references or repeats. An optional reference that leads
  // nowhere is cleared: category 77, transactions 444 and 321, interest category 55. A row that
  // cannot exist without its reference is dropped: the override of bill 8 and the budget of
  // category 66. Of repeated budgets, dismissals, check labels and snapshots the first is kept.
  json f = doc({{"accounts", {account(1, "Broker"), account(2, "Loan")}},
                {"categories", {{{"id", 5}, {"name", "Interest"}, {"categoryType", "expense"}}}},
                {"transactions", {txn(1, 1)}},
                {"recurringBills",
                 {{{"id", 3}, {"accountId", 1}, {"payee", "Rent"}, {"amount", -900}, {"frequency", "monthly"},
                   {"startDate", "2024-01-01"}, {"nextDueDate", "2024-02-01"}, {"categoryId", 77}}}},
                {"recurringBillOverrides",
                 {{{"recurringBillId", 3}, {"occurrenceDate", "2024-01-01"}, {"enteredTransactionId", 1}},
                  {{"recurringBillId", 3}, {"occurrenceDate", "2024-02-01"}, {"enteredTransactionId", 444}},
                  {{"recurringBillId", 8}, {"occurrenceDate", "2024-01-01"}}}},
                {"budgets",
                 {{{"categoryId", 66}, {"month", "2024-01"}, {"amount", 1}},
                  {{"categoryId", 5}, {"month", "2024-01"}, {"amount", 2}},
                  {{"categoryId", 5}, {"month", "2024-01"}, {"amount", 3}}}},
                {"recurringSuggestionDismissals",
                 {{{"accountId", 1}, {"payeeLower", "gym"}},
                  {{"accountId", 1}, {"payeeLower", "gym"}, {"dismissedAt", "2020-01-01 00:00:00"}},
                  {{"accountId", 2}, {"payeeLower", "gym"}, {"dismissedAt", "2020-01-01 00:00:00"}}}},
                {"loanTerms",
                 {{{"accountId", 2}, {"annualRatePct", 5}, {"paymentAmount", 9}, {"paymentDayOfMonth", 1},
                   {"interestCategoryId", 55}}}},
                {"checkRefTypes", {{{"accountId", 1}, {"label", "ATM"}, {"sortOrder", 4}},
                                   {{"accountId", 1}, {"label", "ATM"}, {"sortOrder", 9}}}},
                {"balanceSnapshots", {{{"accountId", 1}, {"date", "2024-01-01"}, {"balance", 10}},
                                      {{"accountId", 1}, {"date", "2024-01-01"}, {"balance", 20}}}},
                {"investmentTransactions",
                 {{{"accountId", 1}, {"date", "2024-01-01"}, {"txnType", "div"}, {"symbol", "DIV"}},
                  {{"accountId", 1}, {"date", "2024-01-01"}, {"txnType", "div"}, {"symbol", "BUY"}},
                  {{"accountId", 1}, {"date", "2024-01-02"}, {"txnType", "buy"}, {"symbol", "BUY"},
                   {"linkedTransactionId", 1}},
                  {{"accountId", 1}, {"date", "2024-01-02"}, {"txnType", "sell"}, {"symbol", "ELSE"},
                   {"linkedTransactionId", 321}}}}});
  // Each holding starts with a cost basis of 0, and a vector keeps them in this order for the
  // final query. The sources test which words survive: "cash" and "manual" do, while the others,
  // "Cash" with a capital among them, become "manual".
  const std::vector<std::pair<std::string, std::string>> holdings = {
      {"DIV", "simplefin"}, {"BUY", "csv"}, {"NONE", "quote"}, {"$CASH", "cash"}, {"CAP", "Cash"}, {"ELSE", "manual"}};
  for (const auto& [symbol, source] : holdings) {
    f["holdings"].push_back({{"accountId", 1}, {"symbol", symbol}, {"source", source}, {"costBasis", 0}});
  }
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  auto r = import(f);
  ASSERT_TRUE(r.ok()) << r.error().display();
  log.stop();

  EXPECT_EQ(query_int("SELECT count(*) FROM recurring_bills WHERE category_id IS NULL"), 1);
  // A cleared transaction link is shown as 0. The first override keeps its link, translated to the
  // new id; the second keeps its row but loses link 444.
  EXPECT_EQ(query_text("SELECT group_concat(occurrence_date || '=' || COALESCE(entered_transaction_id, 0), ',') "
                       "FROM recurring_bill_overrides"),
            "2024-01-01=" + std::to_string(txn_id(1)) + ",2024-02-01=0");
  EXPECT_EQ(query_text("SELECT group_concat(amount, ',') FROM budgets"), "2.0");
  EXPECT_EQ(query_int("SELECT count(*) FROM recurring_suggestion_dismissals"), 2);
  // Dates are compared as text, so "2020-01-01 00:00:00" sorts before "2021". The first dismissal
  // has no date and is stamped on import, which puts it after. A count of 1 therefore shows both
  // that the stamp was made and that the dated repeat did not replace it.
  EXPECT_EQ(query_int("SELECT count(*) FROM recurring_suggestion_dismissals WHERE dismissed_at IS NOT NULL "
                      "AND dismissed_at > '2021'"),
            1);
  EXPECT_EQ(query_int("SELECT count(*) FROM loan_terms WHERE interest_category_id IS NULL"), 1);
  EXPECT_EQ(query_int("SELECT sort_order FROM check_ref_types"), 4);
  EXPECT_EQ(query_double("SELECT balance FROM balance_snapshots"), 10.0);
  EXPECT_EQ(query_text("SELECT group_concat(COALESCE(linked_transaction_id, 0), ',') FROM investment_transactions "
                       "WHERE txn_type IN ('buy', 'sell') ORDER BY id"),
            std::to_string(txn_id(1)) + ",0");
  // The inner query puts the rows in insertion order before they are joined. DIV alone loses its
  // zero cost: it came from simplefin and has a dividend but no buy or sell. BUY has a buy, ELSE
  // has a sell and NONE has no investment rows, and their zeros stay.
  EXPECT_EQ(query_text("SELECT group_concat(symbol || '=' || source || '=' || COALESCE(cost_basis, 'null'), ',') "
                       "FROM (SELECT * FROM holdings ORDER BY id)"),
            "DIV=manual=null,BUY=manual=0.0,NONE=manual=0.0,$CASH=cash=0.0,CAP=manual=0.0,ELSE=manual=0.0");
  int cleared = 0;
  for (const std::string& line : log.file_lines()) {
    if (line.find("Cleared a fabricated zero cost basis") != std::string::npos) {
      ++cleared;
      EXPECT_NE(line.find("rows=1"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(cleared, 1);
}

TEST_F(TransferImportTest, ConsolidatesTheRulesItCarries) {
  // The same rule is sent twice. Neither the file checks nor the database refuses the repeat; one
  // copy is deleted afterwards, and the log reports it as deleted=1.
  const json rule = {{"matchPattern", "NETFLIX"}, {"matchType", "contains"}, {"canonicalPayee", "Netflix"}};
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ASSERT_TRUE(import(doc({{"payeeRules", {rule, rule}}})).ok());
  log.stop();
  EXPECT_EQ(query_int("SELECT count(*) FROM payee_rules WHERE canonical_payee = 'Netflix'"), 1);
  int events = 0;
  for (const std::string& line : log.file_lines()) {
    if (line.find("Consolidated redundant payee rules carried by the transfer file") == std::string::npos) continue;
    ++events;
    EXPECT_NE(line.find("deleted=1"), std::string::npos) << line;
  }
  EXPECT_EQ(events, 1);
}

// Accounts come in through their own statement: names as the file has them,
// balances from the recalculation after the commit, no check references the
// file does not carry.
TEST_F(TransferImportTest, RecalculatesEveryImportedAccountAfterTheCommit) {
  json f = doc({{"accounts", {account(1, "  Spaced  "), account(2, "Two")}},
                {"transactions", {txn(1, 1, -5), txn(2, 1, 20.5), txn(3, 2, 7)}}});
  f["accounts"][0]["accountType"] = "checking";
  ASSERT_TRUE(import(f).ok());
  // -5 and 20.5 make 15.5, though the file carries no balance at all. The lookup by name also
  // shows that the spaces around it were not trimmed.
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE name = '  Spaced  '"), 15.5);
  // Both rows have the same date, so this fixes the order within a day: T2 counts first and gives
  // 20.5, then T1 brings it to 15.5. The other order would leave -5 here.
  EXPECT_EQ(query_double("SELECT balance_after FROM transactions WHERE payee = 'T1'"), 15.5);
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE name = 'Two'"), 7.0);
  EXPECT_EQ(query_int("SELECT count(*) FROM check_ref_types"), 0);
}

// A balance that cannot be recalculated after the commit is not reported as
// a failed import: the rows are in, and a retry would meet a ledger with
// accounts. The other accounts are still recalculated.
TEST_F(TransferImportTest, AFailedRecalculationStillAnswersTheCommittedImport) {
  // The trigger acts on updates of the balance and not on inserts, so the account row goes in
  // normally and the failure comes with the recalculation. The name limits it to one of the two
  // accounts.
  exec("CREATE TRIGGER refuse_balance BEFORE UPDATE OF current_balance ON accounts WHEN NEW.name = 'Broken' "
       "BEGIN SELECT RAISE(ABORT, 'balance refused'); END");
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  auto r = import(doc({{"accounts", {account(1, "Broken"), account(2, "Fine")}},
                       {"transactions", {txn(1, 1, -5), txn(2, 2, 8)}}}));
  log.stop();
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->accounts, 2);
  // "Broken" stands first in the file, so the 8 here shows that its failure did not stop the work
  // on the account listed after it.
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE name = 'Fine'"), 8.0);
  EXPECT_EQ(query_int("SELECT count(*) FROM transactions"), 2);
  int warnings = 0;
  for (const std::string& line : log.file_lines()) {
    if (line.find("Recalculating an imported account failed") != std::string::npos) ++warnings;
  }
  // The warning is the one sign of the failure, as the result is a success. It comes once, for the
  // one account that failed.
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace quillora::services::transfer_file
