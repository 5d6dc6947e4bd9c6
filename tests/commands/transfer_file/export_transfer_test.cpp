// The transfer export: the encoding of doubles and texts, the rows and names
// each list carries, the strict column reads, the refused paths, the
// owner-only file, and a walk over the schema that no table or column can
// leave unnoticed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_grants.h"
#include "services/app/app_config/app_config.h"
#include "services/export/transfer_file/transfer_export.h"
#include "services/export/transfer_file/transfer_json.h"
#include "support/dispatch_fixture.h"
#include "support/scoped_umask.h"

namespace quillora::services::transfer_file {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the transfer export from the inside out: first the number and text encoders, then the
// whole file they build, then the command that writes it to disk. The command tests share a
// fixture that grants write access to one path in a temporary directory, run the export through
// the dispatcher and read the file back with this helper. The last test compares the list of
// carried tables with the live schema. A file that cannot be opened reads as an empty string here,
// so a missing export shows up as a mismatch or a parse error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whole numbers keep a .0, so that they still read as doubles. The cases sit on both sides of the
// switch to exponents: 0.00001 is written out but 0.000001 becomes 1e-6, and 9999999999999998.0 is
// written out but 1e16 becomes 1e+16.
TEST(TransferJson, WritesDoublesInTheFormatsLayout) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, const char*>> cases = {
      {12, "12.0"},
      {3, "3.0"},
      {1234.5, "1234.5"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1e-6"},
      {0.0000015, "1.5e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1e20, "1e+20"},
      {-1.25e100, "-1.25e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {nan, "null"},
      {-inf, "null"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    append_double(out, value);
    EXPECT_EQ(out, text) << value;
    // Finite values must read back to the very same double. NaN and the infinities are written as
    // null, which strtod cannot turn back, so they are left out.
    if (std::isfinite(value)) {
      EXPECT_EQ(std::strtod(out.c_str(), nullptr), value) << out;
    }
  }
}

TEST(TransferJson, EscapesOnlyWhatJsonNeeds) {
  std::string out;
  append_text(out, "a\"b\\c/\x7F\b\t\n\f\r\x01\x1F caf\xC3\xA9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\x7F\\b\\t\\n\\f\\r\\u0001\\u001f caf\xC3\xA9\"");
}

// Compares the whole text, so a renamed, moved or dropped key fails at once. Lists without rows
// are still written, as empty arrays.
TEST(TransferJson, WritesEveryKeyOfAnEmptyRootInOrder) {
  TransferFile f;
  f.format = kFormat;
  f.version = 1;
  f.source = "desktop";
  // A default account shows how unset fields look: optional ones are written as null and not left
  // out, while isActive is true and costBasisMethod is fifo.
  f.accounts.push_back({});
  EXPECT_EQ(encode_transfer_file(f),
            R"({"format":"quillora-transfer","version":1,"source":"desktop","accountGroups":[],)"
            R"("accounts":[{"id":0,"name":"","accountType":"","institution":null,"accountNumberMasked":null,)"
            R"("creditLimit":null,"isActive":true,"sortOrder":0,"costBasisMethod":"fifo","autoAddImports":false,)"
            R"("groupId":null}],"categories":[],"transactions":[],"transactionSplits":[],)"
            R"("investmentTransactions":[],"holdings":[],"budgets":[],"recurringBills":[],)"
            R"("recurringBillOverrides":[],"recurringSuggestionDismissals":[],"payeeRules":[],"savingsGoals":[],)"
            R"("loanTerms":[],"checkRefTypes":[],"balanceSnapshots":[]})");
}

class ExportTransferTest : public testing::DispatchTest {
 protected:
  // Grants outlive a single fixture, so they are cleared on both sides of each test; otherwise a
  // path granted in one test could pass in the next.
  ExportTransferTest() {
    platform::clear_file_grants();
    platform::grant_file_path(target, platform::FileAccess::kWrite);
  }
  ~ExportTransferTest() override { platform::clear_file_grants(); }

  // Every carried table emptied, seeded rows included.
  void empty_ledger() {
    // Walks the list backwards, so rows in a later table are gone before those in an earlier table
    // that they may refer to.
    for (auto it = carried_tables().rbegin(); it != carried_tables().rend(); ++it) {
      exec("DELETE FROM " + std::string(it->table));
    }
  }
  // Uses EXPECT because ASSERT does not compile in a function that returns a value. After a failed
  // call the parse still runs on whatever the target holds.
  json exported() {
    auto answer = call("export_transfer", json{{"path", target.string()}});
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(slurp(target));
  }

  // Has to be declared before target, whose initializer uses it; members are set up in the order
  // of declaration.
  testing::TempDir out;
  fs::path target = out / "ledger.json";
};

TEST_F(ExportTransferTest, AnEmptyLedgerGivesSixteenEmptyListsOwnerOnly) {
  empty_ledger();
  // Under this mask a file created with ordinary permissions would be readable by everyone, so the
  // 0600 expected below has to be set by the export itself.
  testing::ScopedUmask umask(022);
  // The old file is longer than the new one and gets mode 0644, so leftover bytes or an inherited
  // mode would show. The temporary stream closes at the end of this statement, before the mode is
  // changed.
  std::ofstream(target, std::ios::binary) << std::string(5000, 'x');
  ::chmod(target.c_str(), 0644);
  const auto answer = call("export_transfer", json{{"path", target.string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json),
            (json{{"accounts", 0}, {"transactions", 0}, {"investmentTransactions", 0}, {"holdings", 0},
                  {"categories", 0}, {"budgets", 0}, {"recurringBills", 0}, {"payeeRules", 0}, {"savingsGoals", 0}}));
  // The parsed comparison above ignores key order; this one pins it. The answer counts nine of the
  // lists, while the file holds all sixteen.
  EXPECT_EQ(answer.json,
            R"({"accounts":0,"transactions":0,"investmentTransactions":0,"holdings":0,"categories":0,"budgets":0,)"
            R"("recurringBills":0,"payeeRules":0,"savingsGoals":0})");
  EXPECT_EQ(slurp(target),
            R"({"format":"quillora-transfer","version":1,"source":"desktop","accountGroups":[],"accounts":[],)"
            R"("categories":[],"transactions":[],"transactionSplits":[],"investmentTransactions":[],"holdings":[],)"
            R"("budgets":[],"recurringBills":[],"recurringBillOverrides":[],"recurringSuggestionDismissals":[],)"
            R"("payeeRules":[],"savingsGoals":[],"loanTerms":[],"checkRefTypes":[],"balanceSnapshots":[]})");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions, here read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(out / "ledger.json.tmp"));
}

TEST_F(ExportTransferTest, CarriesRowsAsStoredLessPendingImportsWithPeersCurrentNames) {
  empty_ledger();
  const int64_t main = add_account("Main");
  const int64_t save = add_account("Savings", "savings");
  // Inserts a transaction with any set of columns. The account takes ?1 and the extra values
  // follow, so three extras give ?1, ?2, ?3, ?4.
  auto row = [&](int64_t acct, const char* extra_cols, const db::Params& extra) {
    db::Params p{acct};
    p.insert(p.end(), extra.begin(), extra.end());
    std::string marks = "?1";
    for (size_t i = 0; i < extra.size(); ++i) marks += ", ?" + std::to_string(i + 2);
    return insert(std::string("INSERT INTO transactions (account_id, ") + extra_cols + ") VALUES (" + marks + ")", p);
  };
  // Stores a peer name that is already out of date. The export must look up the linked account
  // instead, and that account is renamed further down so that stored and current names differ.
  const int64_t out_row = row(main, "date, payee, amount, transfer_account_name", {"2024-01-01", "Move", -5, "Old"});
  const int64_t in_row = row(save, "date, payee, amount", {"2024-01-01", "Move", 5});
  // The links are set afterwards because each row needs the id of the other. The second update
  // passes the same two values and swaps the placeholders.
  exec("UPDATE transactions SET transfer_transaction_id = ?2 WHERE id = ?1", {out_row, in_row});
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {out_row, in_row});
  // An import with no status given is still pending and stays out of the file, together with its
  // split. The next import differs in being cleared, and that one is carried.
  const int64_t pending = row(main, "date, payee, amount, source, bank_transaction_id, has_splits",
                              {"2024-01-02", "Bank", -1, "imported", "B1", 2});
  insert("INSERT INTO transaction_splits (transaction_id, amount) VALUES (?1, -1)", {pending});
  const int64_t kept = row(main, "date, payee, amount, source, bank_transaction_id, status, has_splits",
                           {"2024-01-03", "Seen", -2, "imported", "B2", "cleared", -1});
  // Inserted ahead of the line with sort order 0, so the file shows whether lines follow their
  // sort order or their ids. It has a stored account name but no link, so that name is carried as
  // it stands.
  insert("INSERT INTO transaction_splits (transaction_id, amount, sort_order, transfer_account_name) "
         "VALUES (?1, -1.5, 1, 'Gone')", {kept});
  insert("INSERT INTO transaction_splits (transaction_id, amount, sort_order) VALUES (?1, -0.5, 0)", {kept});
  exec("UPDATE transactions SET amount = CAST(12 AS INTEGER) WHERE id = ?1", {in_row});
  // Points at the pending row. The link is exported as stored, although the row it names is not in
  // the file.
  insert("INSERT INTO investment_transactions (account_id, date, txn_type, symbol, linked_transaction_id) "
         "VALUES (?1, '2024-01-04', 'buy', 'ABC', ?2)", {main, pending});
  insert("INSERT INTO recurring_suggestion_dismissals (account_id, payee_lower) VALUES (?1, 'gym')", {main});
  exec("UPDATE accounts SET name = 'Savings Renamed' WHERE id = ?1", {save});

  json f = exported();
  // Both sides of the transfer and the cleared import make three.
  ASSERT_EQ(f["transactions"].size(), 3u);
  EXPECT_EQ(f["transactions"][0]["transferAccountName"], "Savings Renamed");
  EXPECT_EQ(f["transactions"][1]["transferAccountName"], "Main");
  EXPECT_EQ(f["transactions"][1]["amount"], 12.0);
  EXPECT_EQ(f["transactions"][2]["id"], kept);
  // The column holds -1 here, so a flag other than 0 and 1 still reads as true.
  EXPECT_EQ(f["transactions"][2]["hasSplits"], true);
  ASSERT_EQ(f["transactionSplits"].size(), 2u);
  EXPECT_EQ(f["transactionSplits"][0]["amount"], -0.5);
  EXPECT_EQ(f["transactionSplits"][1]["transferAccountName"], "Gone");
  EXPECT_EQ(f["investmentTransactions"][0]["linkedTransactionId"], pending);
  // The insert gave no time, so this value comes from the column's default.
  EXPECT_TRUE(f["recurringSuggestionDismissals"][0]["dismissedAt"].is_string());
  // Parsed JSON treats 12 and 12.0 as equal, so the text is searched to make sure that a whole
  // amount is still written as a double.
  EXPECT_NE(slurp(target).find(R"("amount":12.0,)"), std::string::npos);
}

TEST_F(ExportTransferTest, ADamagedColumnFailsTheExportAndLeavesTheFile) {
  const int64_t main = add_account("Main");
  std::ofstream(target, std::ios::binary) << "earlier";
  // The three kinds of damage are a blob in a text column, text that is not valid UTF-8 and a
  // fraction in a flag. Each must stop the export, not be converted on the way out.
  for (const char* damage : {"UPDATE transactions SET payee = X'00FF'", "UPDATE transactions SET payee = CAST(X'FF' AS TEXT)",
                             "UPDATE transactions SET has_splits = 0.5"}) {
    // Every round starts from one fresh row, so damage from the round before cannot cause the
    // failure.
    exec("DELETE FROM transactions");
    add_transaction(main, "2024-01-01", -1);
    exec(damage);
    const auto answer = call("export_transfer", json{{"path", target.string()}});
    // Finding the prefix at position 0 means that the message starts with it; the rest is left
    // open.
    EXPECT_EQ(answer.error().rfind("Database error: ", 0), 0u) << damage << ": " << answer.json;
    // The earlier content must survive, so the target may not be touched until all rows have been
    // read.
    EXPECT_EQ(slurp(target), "earlier") << damage;
  }
}

TEST_F(ExportTransferTest, RefusesPathsBeforeTheLedgerIsRead) {
  const fs::path typed = out / "typed.json";
  // This path was never granted, so it is refused, and the next check shows that no file was made.
  EXPECT_EQ(call("export_transfer", json{{"path", typed.string()}}).error(),
            "Validation error: Choose this file again with the file picker.");
  EXPECT_FALSE(fs::exists(typed));
  // Names the test ledger as the configured one, so that the export can recognise its path. The
  // grant that follows shows that write access alone does not allow overwriting it.
  ASSERT_TRUE(services::app_config::set_config_db_path(path()).ok());
  platform::grant_file_path(path(), platform::FileAccess::kWrite);
  EXPECT_EQ(call("export_transfer", json{{"path", path().string()}}).error(),
            "Validation error: That is the open ledger or one of its files. Choose another file.");
  const fs::path nowhere = out / "missing" / "x.json";
  // Granted as well, so the call gets past the path checks and fails at the missing directory.
  platform::grant_file_path(nowhere, platform::FileAccess::kWrite);
  EXPECT_EQ(call("export_transfer", json{{"path", nowhere.string()}}).error(), "IO error: No such file or directory");
}

// Every table and column of the schema either travels or is known to stay
// behind, so a later migration cannot drop out of the file unnoticed.
TEST_F(ExportTransferTest, EveryTableAndColumnIsCarriedOrKnownToStay) {
  // The FITIDs a file import keeps stay too: the file's format predates them.
  const std::set<std::string> staying_tables = {"bank_connections", "settings", "backup_log", "_migrations",
                                                "sqlite_sequence", "import_fitids"};
  // Stored balances, match links, remote ids, time stamps, the mark of an occurrence taken back from
  // auto-entry (the file's format predates it), and the own ids of the id-less lists.
  const std::set<std::string> staying_columns = {"current_balance", "balance_through_today", "balance_after",
                                                 "matched_to_id", "remote_holding_id", "created_at", "updated_at",
                                                 "is_unentered"};
  // In these tables the id must travel. In every other carried table the id column may stay
  // behind.
  const std::set<std::string> with_own_id = {"account_groups", "accounts", "categories", "transactions",
                                             "recurring_bills"};
  auto names = [&](const std::string& sql) {
    std::set<std::string> out;
    auto rows = db::with_conn(db(), [&](db::Connection& c) {
      return c.query_map(sql, {}, [](const db::Row& r) { return r.get<std::string>(0); });
    });
    EXPECT_TRUE(rows.ok());
    for (auto& n : rows.value()) out.insert(n);
    return out;
  };
  std::set<std::string> carried;
  for (const CarriedTable& t : carried_tables()) carried.insert(std::string(t.table));
  // The names go into a set, so a table listed twice would make the count fall short of sixteen.
  EXPECT_EQ(carried.size(), 16u);
  for (const std::string& table : names("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    if (staying_tables.count(table)) continue;
    // Has to stop the test on failure, because the lookup below dereferences its result and would
    // have nothing to point at.
    ASSERT_TRUE(carried.count(table)) << "table " << table << " neither travels nor stays";
    const CarriedTable& t = *std::find_if(carried_tables().begin(), carried_tables().end(),
                                          [&](const CarriedTable& c) { return c.table == table; });
    const std::set<std::string> travelling(t.columns.begin(), t.columns.end());
    const std::set<std::string> columns = names("SELECT name FROM pragma_table_info('" + table + "')");
    for (const std::string& column : columns) {
      // For example, the id of transaction_splits may stay, but a missing id in accounts fails the
      // test.
      const bool stays = staying_columns.count(column) || (column == "id" && !with_own_id.count(table));
      EXPECT_TRUE(travelling.count(column) || stays) << table << "." << column << " neither travels nor stays";
    }
    // The other direction: a carried column that the table does not have, after a rename for
    // instance, fails here.
    for (const std::string& column : travelling) EXPECT_TRUE(columns.count(column)) << table << "." << column;
  }
}

}  // namespace
}  // namespace quillora::services::transfer_file
