// The pending-import review and the payee rules against the equivalent bare
// SQL, in the same run, on one ledger of 200,000 register rows; account 1
// holds 60,000 of them, with 500 pending imports over 100 days, account 3
// 20,000 with 5,000 pending imports over 1,000 days, and 1,000 payee rules:
//   list_pending_imports of account 3 beside the pending-rows, set-window and
//   category-history queries;
//   accept_all_matches (each iteration on a freshly laid set of imports)
//   beside the per-import pending check, window query, ledger payee read,
//   the same writes and the balance recalculation the command ends with;
//   create_payee_rule with its re-run over 2,000 pending imports beside the
//   lookup query per row in one transaction;
//   accept_all_matches over 838 imports of account 4 (20,000 rows) whose
//   bank texts differ from their twins' payees, so that about 420 rules are
//   learned, beside a bare writer that makes the same matches, learns each
//   distinct pair once and renames the pending imports each rule covers, in
//   one transaction (target for this case: at most 2).
// Each reports the ratio layer time / bare time against its target, at most 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/matching/accept.h"
#include "services/bank/matching/matching.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "services/bank/payee_rules/rule_commands.h"
#include "support/bare_recalculate.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"
#include "support/feed_ledger.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.5;
constexpr double kLearningTarget = 2;
constexpr int kPending = 500;
constexpr int kRules = 1000;
constexpr int kRulePending = 2000;  // account 2, with raw bank texts
constexpr int64_t kReviewAccount = 3;
constexpr int kReviewPending = 5000;
constexpr int kLearningAccount = 4;
constexpr int kLearningImports = 838;

class BenchLedger {
 public:
  static BenchLedger& get() {
    static BenchLedger ledger;
    return ledger;
  }
  const db::Database& db() { return *db_; }
  sqlite3* bare() { return bare_; }

  // The 500 pending imports of account 1 laid afresh: the rows an earlier
  // pass matched go back to plain cleared rows, the imports come back.
  void lay_pending_imports() {
    auto r = db::with_transaction(*db_, [](db::Connection& c) -> Result<void> {
      QTRY(c.execute("UPDATE transactions SET source = 'manual', status = 'cleared', bank_transaction_id = NULL "
                     "WHERE account_id = 1 AND source = 'matched'"));
      QTRY(c.execute("DELETE FROM transactions WHERE account_id = 1 AND source = 'imported'"));
      db::Statement insert = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
          "VALUES (1, ?1, ?2, ?3, 'imported', 'uncleared', ?4)"));
      // The account's days hold five or six rows i with i % 3 == 0 each;
      // every import mirrors one of them (payee, amount) a day later, five
      // imports a day over the last 100 days, so each has an exact twin left.
      // Equal payees teach no rule, so both sides do the same writes (with
      // more imports than twins a day, the spare ones took a neighbour day's
      // row of another payee and amount, learnt a rule and re-ran the rules
      // over the account, and the absorbed amounts stayed in the ledger).
      const int last_day = bench::kFeedAccountRows / 16;
      constexpr int kPerDay = 5;
      for (int k = 0; k < kPending; ++k) {
        const int d = last_day - kPending / kPerDay + k / kPerDay;
        QTRY(insert.execute({bench::feed_day(d + 1), "Payee " + std::to_string(d % 300), -12.34 - (d % 100),
                             "FIT-" + std::to_string(k)}));
      }
      return {};
    });
    if (!r.ok()) std::fprintf(stderr, "lay: %s\n", r.error().display().c_str());
  }

  // Account 4's imports laid afresh, one a day after each of its latest
  // payments, of the same amount, named as a bank would name the payee:
  // "PAYEE 17 SHOP A 10042" beside "Payee 17", the letter telling the day's
  // two 300-day rounds apart. What an earlier pass matched and learned goes.
  void lay_learning_imports() {
    auto r = db::with_transaction(*db_, [](db::Connection& c) -> Result<void> {
      QTRY(c.execute("UPDATE transactions SET source = 'manual', status = 'cleared', bank_transaction_id = NULL "
                     "WHERE account_id = ?1 AND source = 'matched'",
                     {kLearningAccount}));
      QTRY(c.execute("DELETE FROM transactions WHERE account_id = ?1 AND source = 'imported'", {kLearningAccount}));
      QTRY(c.execute("DELETE FROM payee_rules WHERE match_pattern LIKE 'PAYEE % SHOP %'"));
      struct Twin {
        std::string date, payee;
        double amount;
      };
      const std::vector<Twin> twins = QTRY(c.query_map(
          "SELECT date, payee, amount FROM transactions WHERE account_id = ?1 AND amount < 0 "
          "ORDER BY date DESC, id DESC LIMIT ?2",
          {kLearningAccount, kLearningImports},
          [](const db::Row& row) { return Twin{row.get<std::string>(0), row.get<std::string>(1), row.get<double>(2)}; }));
      db::Statement insert = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
          "VALUES (?1, ?2, ?3, ?4, 'imported', 'uncleared', ?5)"));
      const date::sys_days first{date::year{2015} / 1 / 1};
      for (size_t k = 0; k < twins.size(); ++k) {
        const date::sys_days day{*platform::parse_ymd(twins[k].date)};
        const auto d = (day - first).count();
        const std::string text = platform::to_upper(twins[k].payee) + " SHOP " + (d / 300 % 2 ? "B " : "A ") +
                                 std::to_string(10000 + k);
        QTRY(insert.execute({kLearningAccount, platform::format_ymd(date::year_month_day{day + date::days{1}}), text,
                             twins[k].amount, "LEARN-FIT-" + std::to_string(k)}));
      }
      return {};
    });
    if (!r.ok()) std::fprintf(stderr, "lay learning: %s\n", r.error().display().c_str());
  }

 private:
  BenchLedger() {
    const auto path = bench::fresh_bench_ledger_path("quillora-matching-bench");
    owned_ = bench::filled_bench_ledger(path, fill);
    db_ = owned_.get();
    lay_pending_imports();
    lay_learning_imports();
    // Balances settled up front, so the first timed recalculation of either
    // side writes only what its own pass changed.
    for (int account : {1, kLearningAccount}) {
      auto settled = services::balance_calculator::recalculate_account(*db_, account);
      if (!settled.ok()) std::fprintf(stderr, "recalculate: %s\n", settled.error().display().c_str());
    }
    bare_ = bench::open_bare(path, db::ConnectionRole::kWriter);
  }

  // The review list's 5,000 imports on account 3, five a day over its last
  // 1,000 days: half copy a day's payee and payment a day later (a twin to
  // find), half name one of 1,700 shops the ledger has never seen. No bank
  // text, so the payee-rule re-runs leave them alone.
  static Result<void> lay_review_imports(db::Connection& c) {
    db::Statement insert = QTRY(c.prepare(
        "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
        "VALUES (?1, ?2, ?3, ?4, 'imported', 'uncleared', ?5)"));
    const int last_day = (bench::kFeedRows - bench::kFeedAccountRows) / 40;
    for (int k = 0; k < kReviewPending; ++k) {
      const int d = last_day - kReviewPending / 5 + k / 5;
      const std::string payee = k % 2 == 0 ? "Payee " + std::to_string(d % 300) : "Shop " + std::to_string(k % 1700);
      QTRY(insert.execute({kReviewAccount, bench::feed_day(d + 1), payee, -12.34 - (d % 100),
                           "REVIEW-FIT-" + std::to_string(k)}));
    }
    return {};
  }

  static Result<void> fill(db::Connection& c) {
    QTRY(bench::fill_feed_register(c));
    QTRY(lay_review_imports(c));
    QTRY(bench::add_merchant_rules(c, kRules));
    db::Statement pending = QTRY(c.prepare(
        "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id, "
        "raw_bank_description) VALUES (2, ?1, ?2, -5, 'imported', 'uncleared', ?3, ?2)"));
    for (int k = 0; k < kRulePending; ++k) {
      QTRY(pending.execute({bench::feed_day(4000 + k % 90), "MERCHANT " + std::to_string(k % kRules) + " STORE 0042",
                            "RULE-FIT-" + std::to_string(k)}));
    }
    return {};
  }

  std::unique_ptr<db::Database> owned_;
  const db::Database* db_ = nullptr;
  sqlite3* bare_ = nullptr;
};

constexpr const char* kBarePending =
    "SELECT id, account_id, date, payee, memo, amount, bank_transaction_id, category_id FROM transactions "
    "WHERE account_id = ?1 AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL "
    "ORDER BY date DESC, id DESC";
constexpr const char* kBareWindowCols =
    "SELECT t.id, t.payee, t.amount, t.date, t.check_number, t.category_id, c.name AS category_name, "
    "t.transfer_transaction_id, t.has_splits FROM transactions t LEFT JOIN categories c ON t.category_id = c.id "
    "WHERE t.account_id = ?1 AND t.date >= ?2 AND t.date <= ?3 ";
constexpr const char* kBareWindowTail =
    "AND NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) "
    "AND (t.bank_transaction_id IS NULL OR t.bank_transaction_id LIKE 'legacy:%')";

struct BareRow {
  int64_t id;
  std::string date, payee;
  double amount;
};

std::vector<BareRow> read_rows(sqlite3_stmt* st, int id_col, int date_col, int payee_col, int amount_col) {
  std::vector<BareRow> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.push_back({sqlite3_column_int64(st, id_col), reinterpret_cast<const char*>(sqlite3_column_text(st, date_col)),
                   reinterpret_cast<const char*>(sqlite3_column_text(st, payee_col)),
                   sqlite3_column_double(st, amount_col)});
  }
  sqlite3_reset(st);
  return out;
}

// Every row of `st`, every column read as the layer reads it (text copied);
// the id, date, payee and amount kept.
std::vector<BareRow> read_whole_rows(sqlite3_stmt* st, int id_col, int date_col, int payee_col, int amount_col) {
  std::vector<BareRow> out;
  const int cols = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < cols; ++c) {
      if (c == date_col || c == payee_col) continue;
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
        case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
        case SQLITE_TEXT:
          benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
          break;
        default: break;
      }
    }
    out.push_back({sqlite3_column_int64(st, id_col), reinterpret_cast<const char*>(sqlite3_column_text(st, date_col)),
                   reinterpret_cast<const char*>(sqlite3_column_text(st, payee_col)),
                   sqlite3_column_double(st, amount_col)});
  }
  sqlite3_reset(st);
  return out;
}

std::string shifted(const std::string& date, int days) {
  const date::year_month_day d = *platform::parse_ymd(date);
  return platform::format_ymd(date::year_month_day{date::sys_days(d) + date::days{days}});
}

// The category-history statement of the review list, as the layer sends it.
constexpr const char* kBareInfer =
    "SELECT w.value, t.category_id, COUNT(*) AS cnt, MAX(t.date) AS latest "
    "FROM (SELECT DISTINCT value FROM json_each(?1)) w CROSS JOIN transactions t "
    "WHERE t.payee = w.value COLLATE NOCASE AND t.category_id IS NOT NULL GROUP BY w.value, t.category_id";

void BM_Matching_ListPendingImports(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3_stmt* pending = bench::prepare_bare(ledger.bare(), kBarePending);
  sqlite3_stmt* window = bench::prepare_bare(ledger.bare(), std::string(kBareWindowCols) + kBareWindowTail);
  sqlite3_stmt* infer = bench::prepare_bare(ledger.bare(), kBareInfer);
  auto bare_list = [&] {
    sqlite3_bind_int64(pending, 1, kReviewAccount);
    const std::vector<BareRow> rows = read_whole_rows(pending, 0, 2, 3, 5);
    sqlite3_bind_int64(window, 1, kReviewAccount);
    bench::bind_bare_text(window, 2, shifted(rows.back().date, -5));
    bench::bind_bare_text(window, 3, shifted(rows.front().date, 5));
    const std::vector<BareRow> candidates = read_whole_rows(window, 0, 3, 1, 2);
    // Every import is uncategorised: all their distinct payees, as one list.
    std::set<std::string> payees;
    for (const BareRow& r : rows) payees.insert(r.payee);
    std::string list_text = "[";
    for (const std::string& p : payees) list_text += (list_text.size() > 1 ? ",\"" : "\"") + p + "\"";
    list_text += "]";
    bench::bind_bare_text(infer, 1, list_text);
    int64_t categorised = 0;
    while (sqlite3_step(infer) == SQLITE_ROW) categorised += sqlite3_column_int64(infer, 2);
    sqlite3_reset(infer);
    benchmark::DoNotOptimize(candidates);
    benchmark::DoNotOptimize(categorised);
  };
  // Every connection's cache warm first: the layer takes the readers in turn,
  // and each cold one would charge it the file's first reads again.
  bare_list();
  for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
    (void)services::matching::list_pending_imports(ledger.db(), kReviewAccount);
  }
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto list = services::matching::list_pending_imports(ledger.db(), kReviewAccount);
    layer_s += bench::seconds_since(t0);
    if (!list.ok() || list->size() != kReviewPending) state.SkipWithError("list_pending_imports failed");
    benchmark::DoNotOptimize(list);

    auto t1 = Clock::now();
    bare_list();
    bare_s += bench::seconds_since(t1);
  }
  sqlite3_finalize(pending);
  sqlite3_finalize(window);
  sqlite3_finalize(infer);
  bench::report_sums(state, layer_s, bare_s, kTarget);
}

void BM_Matching_AcceptAllMatches(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare();
  sqlite3_stmt* pending = bench::prepare_bare(
      bare, std::string(kBarePending).replace(std::string(kBarePending).find("ORDER BY"), std::string::npos,
                                              "ORDER BY date ASC, id ASC"));
  sqlite3_stmt* window = bench::prepare_bare(bare, std::string(kBareWindowCols) + "AND t.id <> ?4 " + kBareWindowTail);
  sqlite3_stmt* absorb = bench::prepare_bare(
      bare, "UPDATE transactions SET status = 'cleared', source = 'matched', amount = ?1, bank_transaction_id = "
            "COALESCE(?2, bank_transaction_id), updated_at = datetime('now') WHERE id = ?3");
  sqlite3_stmt* drop = bench::prepare_bare(bare, "DELETE FROM transactions WHERE id = ?1");
  sqlite3_stmt* still = bench::prepare_bare(
      bare, "SELECT 1 FROM transactions WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND "
            "bank_transaction_id IS NOT NULL");
  sqlite3_stmt* payee = bench::prepare_bare(bare, "SELECT payee FROM transactions WHERE id = ?1");
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    ledger.lay_pending_imports();
    auto t0 = Clock::now();
    auto s = services::matching::accept_all_matches(ledger.db(), 1);
    layer_s += bench::seconds_since(t0);
    if (!s.ok() || s->matched != kPending) state.SkipWithError("accept_all_matches failed");

    ledger.lay_pending_imports();
    int64_t bare_matched = 0;
    auto t1 = Clock::now();
    sqlite3_exec(bare, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(pending, 1, 1);
    std::vector<std::string> bank_ids;
    std::vector<BareRow> imports;
    while (sqlite3_step(pending) == SQLITE_ROW) {
      imports.push_back({sqlite3_column_int64(pending, 0), reinterpret_cast<const char*>(sqlite3_column_text(pending, 2)),
                         reinterpret_cast<const char*>(sqlite3_column_text(pending, 3)),
                         sqlite3_column_double(pending, 5)});
      bank_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pending, 6)));
    }
    sqlite3_reset(pending);
    for (size_t n = 0; n < imports.size(); ++n) {
      const BareRow& imp = imports[n];
      sqlite3_bind_int64(still, 1, imp.id);
      const bool is_pending = sqlite3_step(still) == SQLITE_ROW;
      sqlite3_reset(still);
      if (!is_pending) continue;
      const auto d = platform::parse_ymd(imp.date);
      sqlite3_bind_int64(window, 1, 1);
      bench::bind_bare_text(window, 2, platform::format_ymd(date::year_month_day{date::sys_days(*d) - date::days{5}}));
      bench::bind_bare_text(window, 3, platform::format_ymd(date::year_month_day{date::sys_days(*d) + date::days{5}}));
      sqlite3_bind_int64(window, 4, imp.id);
      const std::vector<BareRow> candidates = read_rows(window, 0, 3, 1, 2);
      for (const BareRow& c : candidates) {
        if (c.amount != imp.amount) continue;
        sqlite3_bind_int64(payee, 1, c.id);
        if (sqlite3_step(payee) != SQLITE_ROW ||
            imp.payee != reinterpret_cast<const char*>(sqlite3_column_text(payee, 0))) {
          state.SkipWithError("a match of another payee would learn a rule the bare side does not");
        }
        sqlite3_reset(payee);
        sqlite3_bind_double(absorb, 1, imp.amount);
        bench::bind_bare_text(absorb, 2, bank_ids[n]);
        sqlite3_bind_int64(absorb, 3, c.id);
        sqlite3_step(absorb);
        sqlite3_reset(absorb);
        sqlite3_bind_int64(drop, 1, imp.id);
        sqlite3_step(drop);
        sqlite3_reset(drop);
        ++bare_matched;
        break;
      }
    }
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    bench::bare_recalculate(bare, 1, platform::local_today());
    bare_s += bench::seconds_since(t1);
    if (s.ok() && s->matched != bare_matched) state.SkipWithError("the two sides matched different counts");
  }
  for (sqlite3_stmt* st : {pending, window, absorb, drop, still, payee}) sqlite3_finalize(st);
  bench::report_sums(state, layer_s, bare_s, kTarget);
}

void BM_Matching_CreatePayeeRule(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare();
  sqlite3_stmt* rows = bench::prepare_bare(
      bare, "SELECT id, payee, raw_bank_description FROM transactions WHERE source = 'imported' AND status = "
            "'uncleared' AND bank_transaction_id IS NOT NULL AND raw_bank_description IS NOT NULL");
  sqlite3_stmt* lookup = bench::prepare_bare(bare, bench::kBareRuleLookup);
  double layer_s = 0, bare_s = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string pattern = "BENCH RULE " + std::to_string(n++);
    auto t0 = Clock::now();
    auto made = services::payee_rules::create_payee_rule(db::LazyDatabase::of(ledger.db()), pattern, "Bench", 0);
    layer_s += bench::seconds_since(t0);
    if (!made.ok()) state.SkipWithError("create_payee_rule failed");

    auto t1 = Clock::now();
    sqlite3_exec(bare, "BEGIN", nullptr, nullptr, nullptr);
    int64_t differing = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      const std::string raw = reinterpret_cast<const char*>(sqlite3_column_text(rows, 2));
      bench::bind_bare_text(lookup, 1, platform::to_lower(platform::trim_white_space(raw)));
      if (sqlite3_step(lookup) == SQLITE_ROW) ++differing;
      sqlite3_reset(lookup);
    }
    sqlite3_reset(rows);
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    bare_s += bench::seconds_since(t1);
    benchmark::DoNotOptimize(differing);
  }
  sqlite3_finalize(rows);
  sqlite3_finalize(lookup);
  bench::report_sums(state, layer_s, bare_s, kTarget);
}

void BM_Matching_AcceptAllMatchesLearning(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare();
  sqlite3_stmt* pending = bench::prepare_bare(
      bare, std::string(kBarePending).replace(std::string(kBarePending).find("ORDER BY"), std::string::npos,
                                              "ORDER BY date ASC, id ASC"));
  sqlite3_stmt* window = bench::prepare_bare(bare, std::string(kBareWindowCols) + "AND t.id <> ?4 " + kBareWindowTail);
  sqlite3_stmt* absorb = bench::prepare_bare(
      bare, "UPDATE transactions SET status = 'cleared', source = 'matched', amount = ?1, bank_transaction_id = "
            "COALESCE(?2, bank_transaction_id), updated_at = datetime('now') WHERE id = ?3");
  sqlite3_stmt* drop = bench::prepare_bare(bare, "DELETE FROM transactions WHERE id = ?1");
  sqlite3_stmt* still = bench::prepare_bare(
      bare, "SELECT 1 FROM transactions WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND "
            "bank_transaction_id IS NOT NULL");
  sqlite3_stmt* payee = bench::prepare_bare(bare, "SELECT payee FROM transactions WHERE id = ?1");
  sqlite3_stmt* lookup = bench::prepare_bare(bare, bench::kBareRuleLookup);
  sqlite3_stmt* rule = bench::prepare_bare(
      bare, "INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, is_auto) VALUES (?1, 'contains', ?2, 1)");
  sqlite3_stmt* rename = bench::prepare_bare(
      bare, "UPDATE transactions SET payee = ?1, updated_at = datetime('now') WHERE account_id = ?2 AND source = "
            "'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL AND instr(lower(payee), ?3) > 0");
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    ledger.lay_learning_imports();
    auto t0 = Clock::now();
    auto s = services::matching::accept_all_matches(ledger.db(), kLearningAccount);
    layer_s += bench::seconds_since(t0);
    if (!s.ok() || s->matched != kLearningImports) state.SkipWithError("accept_all_matches failed");

    ledger.lay_learning_imports();
    int64_t bare_matched = 0, learned = 0;
    auto t1 = Clock::now();
    sqlite3_exec(bare, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(pending, 1, kLearningAccount);
    std::vector<std::string> bank_ids;
    std::vector<BareRow> imports;
    while (sqlite3_step(pending) == SQLITE_ROW) {
      imports.push_back({sqlite3_column_int64(pending, 0), reinterpret_cast<const char*>(sqlite3_column_text(pending, 2)),
                         reinterpret_cast<const char*>(sqlite3_column_text(pending, 3)),
                         sqlite3_column_double(pending, 5)});
      bank_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pending, 6)));
    }
    sqlite3_reset(pending);
    std::set<std::pair<std::string, std::string>> taught;
    for (size_t n = 0; n < imports.size(); ++n) {
      const BareRow& imp = imports[n];
      sqlite3_bind_int64(still, 1, imp.id);
      const bool is_pending = sqlite3_step(still) == SQLITE_ROW;
      sqlite3_reset(still);
      if (!is_pending) continue;
      const auto d = platform::parse_ymd(imp.date);
      sqlite3_bind_int64(window, 1, kLearningAccount);
      bench::bind_bare_text(window, 2, platform::format_ymd(date::year_month_day{date::sys_days(*d) - date::days{5}}));
      bench::bind_bare_text(window, 3, platform::format_ymd(date::year_month_day{date::sys_days(*d) + date::days{5}}));
      sqlite3_bind_int64(window, 4, imp.id);
      const std::vector<BareRow> candidates = read_rows(window, 0, 3, 1, 2);
      for (const BareRow& c : candidates) {
        if (c.amount != imp.amount) continue;
        sqlite3_bind_int64(payee, 1, c.id);
        const std::string local =
            sqlite3_step(payee) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(payee, 0)) : "";
        sqlite3_reset(payee);
        sqlite3_bind_double(absorb, 1, imp.amount);
        bench::bind_bare_text(absorb, 2, bank_ids[n]);
        sqlite3_bind_int64(absorb, 3, c.id);
        sqlite3_step(absorb);
        sqlite3_reset(absorb);
        sqlite3_bind_int64(drop, 1, imp.id);
        sqlite3_step(drop);
        sqlite3_reset(drop);
        ++bare_matched;
        if (taught.emplace(imp.payee, local).second) {
          bench::bind_bare_text(lookup, 1, platform::to_lower(imp.payee));
          const bool named = sqlite3_step(lookup) == SQLITE_ROW &&
                             local == reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0));
          sqlite3_reset(lookup);
          if (!named) {
            // The bank text less its trailing reference number.
            const std::string pattern = imp.payee.substr(0, imp.payee.rfind(' '));
            bench::bind_bare_text(rule, 1, pattern);
            bench::bind_bare_text(rule, 2, local);
            sqlite3_step(rule);
            sqlite3_reset(rule);
            bench::bind_bare_text(rename, 1, local);
            sqlite3_bind_int64(rename, 2, kLearningAccount);
            bench::bind_bare_text(rename, 3, platform::to_lower(pattern));
            sqlite3_step(rename);
            sqlite3_reset(rename);
            ++learned;
          }
        }
        break;
      }
    }
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    bench::bare_recalculate(bare, kLearningAccount, platform::local_today());
    bare_s += bench::seconds_since(t1);
    if (s.ok() && s->matched != bare_matched) state.SkipWithError("the two sides matched different counts");
    state.counters["learned"] = static_cast<double>(learned);
  }
  for (sqlite3_stmt* st : {pending, window, absorb, drop, still, payee, lookup, rule, rename}) sqlite3_finalize(st);
  bench::report_sums(state, layer_s, bare_s, kLearningTarget);
}

}  // namespace

BENCHMARK(BM_Matching_ListPendingImports)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Matching_AcceptAllMatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Matching_CreatePayeeRule)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Matching_AcceptAllMatchesLearning)->Unit(benchmark::kMillisecond)->Iterations(3);
