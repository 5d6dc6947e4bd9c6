// The QIF export through its command: small ledgers compared byte for byte
// with the documents they must give, the refused paths, and stored texts that
// try to start records of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dialogs.h"
#include "platform/file_grants.h"
#include "services/app/app_config/app_config.h"
#include "services/export/export_file/qif_export.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands::export_file {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// The answer for a path without a grant; the tests expect it with the ledger open and closed
// alike.
const std::string kNotGranted = "Validation error: Choose this file again with the file picker.";
const std::string kLedger = "Validation error: That is the open ledger or one of its files. Choose another file.";

// Reads in binary so that carriage returns reach the comparison unchanged. A file that cannot be
// opened reads as an empty string, so callers that care about the difference also ask fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends each line, the last one included, with CR LF, so an expected document always closes with a
// line end.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A ledger open in an application state, its seeded categories removed, with
// a folder for the exported files.
class ExportLedger : public testing::TestLedger {
 public:
  // Grants are cleared here and again in the destructor because they outlive a fixture: a path
  // granted in one test would otherwise still be accepted in the next. The categories go after the
  // install, so a document holds only those a test inserts.
  ExportLedger() {
    platform::clear_file_grants();
    state_.install_database(release_database());
    exec("DELETE FROM categories");
  }
  ~ExportLedger() { platform::clear_file_grants(); }

  testing::Answer call(std::string_view name, const json& args) { return commands_.call(name, args); }

  // The path as the save dialog answers it, which grants it.
  fs::path chosen(const std::string& name) {
    fs::path p = out_dir / name;
    // The queue holds one answer, enough for the one show call that follows; the grant comes from
    // that call and not from building the path.
    platform::ScriptedDialogs dialogs(std::deque<json>{json(p.string())});
    EXPECT_TRUE(dialogs.show(platform::DialogKind::save, {}).ok());
    return p;
  }

  // Exports to a chosen file and answers its bytes; the summary goes to `summary`.
  std::string exported(json* summary = nullptr) {
    // The name is fixed, so a second call on the same ledger writes over the first export.
    const fs::path p = chosen("export.qif");
    auto answer = call("export_qif", json{{"path", p.string()}});
    // An EXPECT and not an ASSERT, since gtest's fatal checks need a function returning void.
    // After a failure the summary stays untouched, so the caller's comparison of it fails too.
    EXPECT_TRUE(answer.ok) << answer.json;
    if (summary && answer.ok) *summary = json::parse(answer.json);
    return slurp(p);
  }

  // Answers the new id, which children pass as their parent; std::nullopt stores NULL and makes a
  // top-level category.
  int64_t category(const std::string& name, std::optional<int64_t> parent, const std::string& type, int tax = 0) {
    return insert("INSERT INTO categories (name, parent_id, category_type, tax_relevant) VALUES (?1, ?2, ?3, ?4)",
                  {name, parent, type, tax});
  }
  // Inserts a register row and answers its id. The names in extra_columns must stand in the same
  // order as the values in extra, and there must be as many of them, because the two are matched
  // by position only.
  int64_t row(int64_t account, const std::string& date, double amount, const std::string& payee,
              const std::string& extra_columns = "", const db::Params& extra = {}) {
    db::Params params{account, date, amount, payee};
    params.insert(params.end(), extra.begin(), extra.end());
    std::string cols = "account_id, date, amount, payee";
    std::string marks = "?1, ?2, ?3, ?4";
    if (!extra_columns.empty()) {
      cols += ", " + extra_columns;
      // The four fixed columns take ?1 to ?4, so extras are numbered from 5: "memo, check_number"
      // with two values appends ", ?5, ?6".
      for (size_t i = 0; i < extra.size(); ++i) marks += ", ?" + std::to_string(i + 5);
    }
    return insert("INSERT INTO transactions (" + cols + ") VALUES (" + marks + ")", params);
  }
  // Makes two existing rows point at each other, as the two sides of a transfer do. No account
  // name is stored, so a name in the exported L line has to be found through the partner row.
  void link(int64_t a, int64_t b) {
    exec("UPDATE transactions SET transfer_transaction_id = ?2 WHERE id = ?1", {a, b});
    exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {a, b});
  }

  TempDir out_dir;

 private:
  // Declared before commands_, which keeps its address; members are destroyed in reverse order, so
  // the state outlives its caller.
  state::AppState state_;
  // Must precede data_env_, whose initializer takes this folder's path.
  TempDir data_dir_;
  testing::ScopedEnv data_env_{"QUILLORA_DATA_DIR", data_dir_.path().c_str()};
  testing::CommandCaller commands_{&state_};
};

// One ledger and the document it must give. The lines are written without their line ends, which
// crlf adds, so a missing or extra line in the export shows up as a byte difference.
struct DocumentCase {
  const char* name;
  std::function<void(ExportLedger&)> build;
  std::vector<std::string> lines;
  // A brace list of four numbers becomes a JSON array, which the loop below reads by index, so the
  // order in this comment is binding.
  json summary;  // accounts, transactions, investmentTransactions, categories
};

TEST(ExportQif, WritesEachLedgerShapeAsItsDocument) {
  const std::vector<DocumentCase> cases = {
      {"empty ledger", [](ExportLedger&) {}, {"!Type:Cat"}, {0, 0, 0, 0}},
      {"categories: income, tax, children, transfer type, byte order",
       [](ExportLedger& t) {
         t.category("Salary", std::nullopt, "income", 1);
         const int64_t food = t.category("Food", std::nullopt, "expense");
         t.category("Groceries", food, "expense");
         // A transfer category gets no record of its own, yet its name still leads its child's
         // path as Moves:Inner. That leaves five categories in the summary out of the six
         // inserted.
         const int64_t moves = t.category("Moves", std::nullopt, "transfer");
         t.category("Inner", moves, "expense");
         // Lower-case letters have higher byte values than capitals, so apples follows Salary; an
         // order that ignores case would put it first.
         t.category("apples", std::nullopt, "expense");
       },
       {"!Type:Cat", "NFood", "E", "^", "NFood:Groceries", "E", "^", "NMoves:Inner", "E", "^", "NSalary", "I", "T",
        "^", "Napples", "E", "^"},
       {0, 0, 0, 5}},
      {"every account type in sort order",
       [](ExportLedger& t) {
         // The last argument is the sort order. Accounts are added out of sequence and come out by
         // it, from Main at 0 to Loan at 4; checking and savings both become Bank. An account
         // without rows still gets its header and type line.
         t.add_account("Loan", "loan", 4);
         t.add_account("Main", "checking", 0);
         t.add_account("Card", "credit_card", 2);
         t.add_account("Save", "savings", 1);
         t.add_account("Broker", "investment", 3);
       },
       {"!Type:Cat", "!Account", "NMain", "TBank", "^", "!Type:Bank", "!Account", "NSave", "TBank", "^",
        "!Type:Bank", "!Account", "NCard", "TCCard", "^", "!Type:CCard", "!Account", "NBroker", "TInvst", "^",
        "!Type:Invst", "!Account", "NLoan", "TOth L", "^", "!Type:Oth L"},
       {5, 0, 0, 0}},
      {"register: statuses, check numbers, transfers, categories, pending imports",
       [](ExportLedger& t) {
         const int64_t food = t.category("Food", std::nullopt, "expense");
         const int64_t main = t.add_account("Main");
         const int64_t save = t.add_account("Savings", "savings", 1);
         // An empty payee is still written, as a bare P line.
         t.row(main, "2024-01-05", 1500, "");
         // The check number is text, so 0042 keeps its leading zeros; the cleared status becomes
         // C*.
         t.row(main, "2024-01-06", -12.5, "Shop", "check_number, status, category_id, memo",
               {"0042", "cleared", food, "weekly"});
         // A check number of blanks and an empty memo leave out their N and M lines altogether.
         t.row(main, "2024-01-07", -3, "Kiosk", "check_number, memo", {"   ", ""});
         // Carries a category and an outdated account name on purpose. Once the row is linked,
         // both give way to the partner's account, so the line reads L[Savings]; reconciled
         // becomes CX.
         const int64_t out = t.row(main, "2024-01-08", -200, "Move", "status, category_id, transfer_account_name",
                                   {"reconciled", food, "Old name"});
         const int64_t in = t.row(save, "2024-01-08", 200, "Move");
         t.link(out, in);
         // Has no partner row, so the stored account name is used for the L line.
         t.row(main, "2024-01-09", -1, "Gone", "transfer_account_name", {"Closed Bank"});
         // A row a bank download left for review is no register row yet; once cleared it is.
         t.row(main, "2024-01-10", -9, "Pending", "source, bank_transaction_id", {"imported", "B1"});
         // Imported like the pending row above, but cleared, so it counts: seven rows in Main and
         // one in Savings make the eight in the summary.
         t.row(main, "2024-01-11", -8, "Seen", "source, bank_transaction_id, status", {"imported", "B2", "cleared"});
         // Rounds to zero cents and must lose its minus sign, giving T0.00 and not T-0.00.
         t.row(main, "2024-01-12", -0.001, "Dust");
       },
       {"!Type:Cat", "NFood", "E", "^", "!Account", "NMain", "TBank", "^", "!Type:Bank",
        "D01/05/2024", "T1500.00", "P", "^",
        "D01/06/2024", "T-12.50", "N0042", "PShop", "Mweekly", "C*", "LFood", "^",
        "D01/07/2024", "T-3.00", "PKiosk", "^",
        "D01/08/2024", "T-200.00", "PMove", "CX", "L[Savings]", "^",
        "D01/09/2024", "T-1.00", "PGone", "L[Closed Bank]", "^",
        "D01/11/2024", "T-8.00", "PSeen", "C*", "^",
        "D01/12/2024", "T0.00", "PDust", "^",
        "!Account", "NSavings", "TBank", "^", "!Type:Bank",
        "D01/08/2024", "T200.00", "PMove", "L[Main]", "^"},
       {2, 8, 0, 1}},
      {"split lines: category, blank, transfer leg; a split flag without lines",
       [](ExportLedger& t) {
         const int64_t food = t.category("Food", std::nullopt, "expense");
         const int64_t groceries = t.category("Groceries", food, "expense");
         const int64_t main = t.add_account("Main");
         const int64_t save = t.add_account("Savings", "savings", 1);
         // The three split lines below add up to this amount: -30.5 - 10 - 20 = -60.5. The record
         // lists the S lines and has no L line of its own.
         const int64_t owner = t.row(main, "2024-02-01", -60.5, "Market", "has_splits", {1});
         const int64_t mirror = t.row(save, "2024-02-01", 20, "Market");
         t.insert("INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
                  "VALUES (?1, ?2, -30.5, 'milk', 0)", {owner, groceries});
         // With neither category nor transfer the line still gets an S, left empty, so that its
         // amount has a split to belong to.
         t.insert("INSERT INTO transaction_splits (transaction_id, amount, sort_order) VALUES (?1, -10, 1)", {owner});
         // The account is taken from the mirror row, which sits in Savings, and not from the
         // stored name 'stale'. The mirror itself is not linked back, so its record in Savings has
         // no L line.
         t.insert("INSERT INTO transaction_splits (transaction_id, amount, sort_order, transfer_transaction_id, "
                  "transfer_account_name) VALUES (?1, -20, 2, ?2, 'stale')", {owner, mirror});
         // The flag alone makes no split: without split lines the row is written like an ordinary
         // one.
         t.row(main, "2024-02-02", -5, "Flagged", "has_splits", {1});
       },
       {"!Type:Cat", "NFood", "E", "^", "NFood:Groceries", "E", "^", "!Account", "NMain", "TBank", "^",
        "!Type:Bank", "D02/01/2024", "T-60.50", "PMarket", "SFood:Groceries", "Emilk", "$-30.50", "S", "$-10.00",
        "S[Savings]", "$-20.00", "^", "D02/02/2024", "T-5.00", "PFlagged", "^", "!Account", "NSavings", "TBank",
        "^", "!Type:Bank", "D02/01/2024", "T20.00", "PMarket", "^"},
       {2, 3, 0, 2}},
      {"investment account: positions, cash, trades of every type, cash register, prices",
       [](ExportLedger& t) {
         const int64_t inc = t.category("Fees", std::nullopt, "expense");
         const int64_t main = t.add_account("Main");
         const int64_t broker = t.add_account("Broker", "investment", 1);
         const int64_t idle = t.add_account("Idle", "investment", 2);
         // The shared updated_at matters for holdings without a price date: OLD is dated
         // 04/10/2024 by it.
         auto holding = [&](int64_t acct, const char* sym, double shares, std::optional<double> price, double mv,
                            std::optional<std::string> as_of, std::optional<double> basis, const char* source) {
           t.insert("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of, cost_basis, "
                    "source, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '2024-04-10 08:00:00')",
                    {acct, sym, shares, price, mv, as_of, basis, source});
         };
         // A position is dated the day before its price, here 02/29/2024 for a price of
         // 03/01/2024. The zero cost basis writes no T line, while the 500 of OLD does.
         holding(broker, "ZED", 10, 25.0, 0, std::string("2024-03-01"), 0.0, "manual");
         holding(broker, "OLD", 4, std::nullopt, 0, std::nullopt, 500.0, "manual");
         // Cash comes after the other positions and keeps its own date, without the step back of a
         // day. Unlike them it also states a price of 1 and its total.
         holding(broker, "$CASH", 250.5, 1.0, 250.5, std::string("2024-04-01"), std::nullopt, "cash");
         // The trades below already account for ABC in this account, so it gets no opening
         // position; only its price is used, in the closing list.
         holding(broker, "ABC", 3, 99.0, 0, std::string("2024-03-05"), std::nullopt, "manual");
         // Half a cent of cash leaves no position record in Idle.
         holding(idle, "$CASH", 0.005, 1.0, 0.005, std::nullopt, std::nullopt, "cash");
         // No trades exist for ABC in this account, so it does get a position here. The price list
         // still has a single ABC line, with Broker's 99 and its later date.
         holding(idle, "ABC", 10, 20.0, 250, std::string("2024-03-01"), std::nullopt, "quote");
         // The quote stays in the security and position records but is dropped from the price
         // line, where quotes enclose the fields: "QT".
         holding(idle, "Q\"T", 1, 2.0, 0, std::string("2024-01-01"), std::nullopt, "manual");
         auto trade = [&](const char* date, const char* type, double shares, double price, double fee, double amount,
                          std::optional<std::string> memo) {
           t.insert("INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, "
                    "amount, memo) VALUES (?1, ?2, ?3, 'ABC', ?4, ?5, ?6, ?7, ?8)",
                    {broker, date, type, shares, price, fee, amount, memo});
         };
         trade("2024-01-02", "buy", 1.5, 100, 0, 150, std::nullopt);
         // The price is cut to eight decimals by rounding, 110.123456789 to 110.12345679, the fee
         // goes on an O line, and the negative amount keeps its sign.
         trade("2024-01-03", "sell", 0.5, 110.123456789, 4.95, -55.06, std::string("part"));
         // Zero shares, price and fee leave out their lines, and so does the empty memo.
         trade("2024-01-04", "div", 0, 0, 0, 2.25, std::string(""));
         trade("2024-01-05", "reinvest", 0.02, 112.5, 0, 2.25, std::nullopt);
         // The ratio is written times ten, so a split of 2 becomes Q20.
         trade("2024-01-06", "split", 2, 0, 0, 0, std::nullopt);
         // A plain register row of an investment account turns into a cash action: the sign picks
         // MiscExp, and the T line holds the amount without it.
         t.row(broker, "2024-01-07", -75, "", "category_id", {inc});
         const int64_t in = t.row(broker, "2024-01-08", 75, "Funding", "status", {"cleared"});
         const int64_t out = t.row(main, "2024-01-08", -75, "Funding");
         // The link turns the deposit into XIn with L[Main]. The summary counts these cash rows as
         // transactions, three with Main's; five trades and five positions make the ten investment
         // transactions.
         t.link(in, out);
       },
       {"!Type:Cat", "NFees", "E", "^", "!Type:Security", "NABC", "SABC", "TStock", "^", "NOLD", "SOLD", "TStock",
        "^", "NQ\"T", "SQ\"T", "TStock", "^", "NZED", "SZED", "TStock", "^",
        "!Account", "NMain", "TBank", "^", "!Type:Bank", "D01/08/2024", "T-75.00", "PFunding", "L[Broker]", "^",
        "!Account", "NBroker", "TInvst", "^", "!Type:Invst",
        "D04/10/2024", "NShrsIn", "YOLD", "Q4", "T500.00", "MPosition exported from Quillora", "^",
        "D02/29/2024", "NShrsIn", "YZED", "Q10", "MPosition exported from Quillora", "^",
        "D04/01/2024", "NShrsIn", "Y$CASH", "Q250.50", "I1", "T250.50", "MCash balance exported from Quillora", "^",
        "D01/02/2024", "NBuy", "YABC", "I100", "Q1.5", "T150.00", "^",
        "D01/03/2024", "NSell", "YABC", "I110.12345679", "Q0.5", "T-55.06", "O4.95", "Mpart", "^",
        "D01/04/2024", "NDiv", "YABC", "T2.25", "^",
        "D01/05/2024", "NReinvDiv", "YABC", "I112.5", "Q0.02", "T2.25", "^",
        "D01/06/2024", "NStkSplit", "YABC", "Q20", "^",
        "D01/07/2024", "NMiscExp", "T75.00", "LFees", "^",
        "D01/08/2024", "NXIn", "T75.00", "L[Main]", "PFunding", "C*", "^",
        "!Account", "NIdle", "TInvst", "^", "!Type:Invst",
        "D02/29/2024", "NShrsIn", "YABC", "Q10", "MPosition exported from Quillora", "^",
        "D12/31/2023", "NShrsIn", "YQ\"T", "Q1", "MPosition exported from Quillora", "^",
        "!Type:Prices", "\"ABC\",99,\"03/05/2024\"", "\"QT\",2,\"01/01/2024\"", "\"ZED\",25,\"03/01/2024\"", "^"},
       {3, 3, 10, 1}},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own ledger, so ids, categories and grants do not carry over to the next.
    ExportLedger fresh;
    c.build(fresh);
    json summary;
    // This call also fills the summary, so it has to come before the comparison below.
    EXPECT_EQ(fresh.exported(&summary), crlf(c.lines));
    EXPECT_EQ(summary, (json{{"accounts", c.summary[0]}, {"transactions", c.summary[1]},
                             {"investmentTransactions", c.summary[2]}, {"categories", c.summary[3]}}));
  }
}

TEST(ExportQif, EncodesWindows1252AndNeutralisesControlCharacters) {
  ExportLedger t;
  // The line break inside the name turns into two spaces, so what follows it stays on the N line
  // and opens no second account record.
  const int64_t main = t.add_account("Caf\xC3\xA9\r\n!Account");
  // é and the euro sign have Windows-1252 codes, E9 and 80; the arrow has none and becomes a
  // question mark. The memo's breaks become spaces, so its ^ cannot end the record.
  t.row(main, "2024-05-01", -4, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x86\x92", "memo, check_number",
      {"\r\n^\r\n!Account\r\nNEvil", "1\t2"});
  // Text that is no date passes through unchanged, and the DEL character becomes a space.
  t.row(main, "not a date", 1, "\x7F");
  EXPECT_EQ(t.exported(), crlf({"!Type:Cat", "!Account", "NCaf\xE9  !Account", "TBank", "^", "!Type:Bank",
                              "D05/01/2024", "T-4.00", "N1 2", "PCaf\xE9 \x80 ?", "M  ^  !Account  NEvil", "^",
                              "Dnot a date", "T1.00", "P ", "^"}));
}

TEST(ExportQif, RefusesPathsNoDialogChoseAndTheLedgersFilesBeforeReading) {
  ExportLedger t;
  const fs::path typed = t.out_dir / "typed.qif";
  EXPECT_EQ(t.call("export_qif", json{{"path", typed.string()}}).error(), kNotGranted);
  EXPECT_FALSE(fs::exists(typed));

  // The config has to name this ledger before the loop, whose expected refusals concern the open
  // ledger's own files.
  ASSERT_TRUE(services::app_config::set_config_db_path(t.path()).ok());
  for (const fs::path& own : {t.path(), fs::path(t.path().string() + "-wal"), fs::path(t.path().string() + ".keyenv")}) {
    // Each path is granted first, so the refusal can only come from the check on the ledger's
    // files and not from a missing grant.
    platform::grant_file_path(own, platform::FileAccess::kWrite);
    // A file that does not exist counts as empty text both before and after the call.
    const auto before = fs::exists(own) ? slurp(own) : std::string();
    EXPECT_EQ(t.call("export_qif", json{{"path", own.string()}}).error(), kLedger) << own;
    EXPECT_EQ(fs::exists(own) ? slurp(own) : std::string(), before);
  }

  // A granted file is replaced whole, and no sibling is left beside it.
  const fs::path target = t.chosen("again.qif");
  // Far longer than the 11 bytes the empty ledger exports, so a write that did not replace the
  // whole file would leave x's behind. The stream is a temporary and closes at the end of this
  // statement, before the export runs.
  std::ofstream(target, std::ios::binary) << std::string(10000, 'x');
  ASSERT_TRUE(t.call("export_qif", json{{"path", target.string()}}).ok);
  EXPECT_EQ(slurp(target), crlf({"!Type:Cat"}));
  EXPECT_FALSE(fs::exists(t.out_dir / "again.qif.tmp"));
  // Granted, but its folder does not exist: the write must fail with an IO error and must not
  // create the folder.
  const fs::path nowhere = t.out_dir / "missing" / "x.qif";
  platform::grant_file_path(nowhere, platform::FileAccess::kWrite);
  EXPECT_EQ(t.call("export_qif", json{{"path", nowhere.string()}}).error(), "IO error: No such file or directory");
  EXPECT_FALSE(fs::exists(t.out_dir / "missing"));
}

// Starts without an open ledger, to show which of two refusals comes first; it clears the grants
// on both sides like ExportLedger.
class ExportQifClosedTest : public testing::DispatchTest {
 protected:
  ExportQifClosedTest() : DispatchTest(testing::LedgerAtStart::kClosed) { platform::clear_file_grants(); }
  ~ExportQifClosedTest() override { platform::clear_file_grants(); }
  TempDir out_dir;
};

TEST_F(ExportQifClosedTest, AnswersThePathBeforeTheClosedLedger) {
  const fs::path p = out_dir / "x.qif";
  EXPECT_EQ(call("export_qif", json{{"path", p.string()}}).error(), kNotGranted);
  // Only the grant changes between the two calls, so the answer moves on from the path to the
  // closed ledger.
  platform::grant_file_path(p, platform::FileAccess::kWrite);
  EXPECT_EQ(call("export_qif", json{{"path", p.string()}}).error(), "Not initialized: Database not open");
  EXPECT_FALSE(fs::exists(p));
}

TEST(QifValues, FormatsMoneyQuantitiesAndDates) {
  using namespace services::export_file;
  struct Case {
    double value;
    const char* money;
    const char* quantity;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Money rounds halves away from zero: 0.125 is exact in binary and gives 0.13, where rounding to
  // even would give 0.12. A result of zero loses its sign, so -0.004 is 0.00 as money but -0.004
  // as a quantity. NaN and infinity are written as zero.
  for (const Case& c : std::vector<Case>{{0, "0.00", "0"},
                                         {-0.0, "0.00", "0"},
                                         {-0.004, "0.00", "-0.004"},
                                         {-0.005, "-0.01", "-0.005"},
                                         {1234, "1234.00", "1234"},
                                         {-12.5, "-12.50", "-12.5"},
                                         {0.125, "0.13", "0.125"},
                                         {1e-7, "0.00", "0"},
                                         {nan, "0.00", "0"},
                                         {-inf, "0.00", "0"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_money(c.value), c.money);
    EXPECT_EQ(format_quantity(c.value), c.quantity);
  }
  EXPECT_EQ(format_price(110.123456789), "110.12345679");
  EXPECT_EQ(trim_decimal_zeros("100.000000"), "100");
  EXPECT_EQ(trim_decimal_zeros("10.500000"), "10.5");
  // Zeros are trimmed only behind a decimal point; without one they are part of the number.
  EXPECT_EQ(trim_decimal_zeros("1200"), "1200");
  EXPECT_EQ(format_us_date("2024-02-29"), "02/29/2024");
  // 2023 was no leap year, so this day does not exist and the text comes back as it was given, as
  // does text in another layout.
  EXPECT_EQ(format_us_date("2023-02-29"), "2023-02-29");
  EXPECT_EQ(format_us_date("02/29/2024"), "02/29/2024");
  // U+0081 keeps its byte value, the curly quotes and Ÿ map to 93, 94 and 9F, and both the
  // four-byte emoji and the stray FF byte become one question mark each.
  EXPECT_EQ(encode_windows_1252("\xC2\x81\xE2\x80\x9C\xE2\x80\x9D\xC5\xB8\xF0\x9F\x98\x80\xFF"),
            "\x81\x93\x94\x9F??");
}

}  // namespace
}  // namespace quillora::commands::export_file
