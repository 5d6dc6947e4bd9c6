// Register reads on a 200,000-row ledger (one account of 100,000 rows), each
// measured beside the bare SQL of the same query on a plain sqlite3
// connection in the same run. Each benchmark reports the ratio layer / bare
// against its target, at most 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/transactions/transactions.h"
#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/register/check_refs/check_refs.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "services/register/transactions/register_query.h"
#include "services/register/transactions/transaction.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"

namespace {

using namespace quillora;
namespace tx = services::transactions;
using bench::BareParam;
using bench::BareQuery;
using bench::compare;

// Pairs each service read with handwritten SQL for the same answer and hands both to compare() as
// lambdas, along with this limit. The list benchmarks go through run_list(), while the cursor
// walk, payee search and check number lookup build their own pairs. All of them share one ledger,
// filled on first use and only read afterwards. The bare SQL has to follow the statements of the
// service, or the ratio would compare different work.
constexpr double kTarget = 1.5;

constexpr int kRows = 200000;
// Relies on the five accounts of the fresh ledger getting ids 1 to 5 in insertion order; the fill
// also computes account ids directly.
constexpr int64_t kBigAccount = 1;

// Holds two ways into one file: db for the service calls and bare for the plain SQL.
struct BenchLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;
};

BenchLedger& ledger() {
  static BenchLedger* l = [] {
    auto* out = new BenchLedger;
    out->path = std::filesystem::temp_directory_path() / "quillora-register-bench.db";
    out->db = bench::new_bench_ledger(out->path);
    auto filled = db::with_transaction(*out->db, [](db::Connection& c) -> Result<void> {
      for (int a = 1; a <= 5; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, 'checking')", {fmt::format("A{}", a)}));
      }
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
      for (int i = 0; i < kRows; ++i) {
        // Even rows go to account 1, odd rows to accounts 2 to 5 in turn: i = 1, 3, 5, 7 give 2,
        // 3, 4, 5. Halving i first matters, since an odd i modulo 4 is only ever 1 or 3 and would
        // leave two accounts empty.
        const int64_t account = i % 2 == 0 ? kBigAccount : 2 + (i / 2) % 4;
        // In the big account, where i is even, this yields 462 distinct dates, or about 216 rows
        // on each. The sort therefore leans heavily on its tie-breaking keys.
        const std::string date = fmt::format("{:04}-{:02}-{:02}", 2015 + i % 11, 1 + i % 12, 1 + i % 28);
        db::Value check = account == kBigAccount ? db::Value() : db::Value(std::to_string(1000 + i));
        // Row 6, for example, is account 1, 2021-07-07, "Payee 6", category 7, "memo 6", amount
        // -5.75, no check number, uncleared. An amount is positive only when i is a multiple of
        // 997, where it is 0.25.
        QTRY(ins.execute({account, date, fmt::format("Payee {}", i % 700), (i % 7 == 0) ? db::Value() : db::Value(1 + i % 20),
                          (i % 3 == 0) ? db::Value(fmt::format("memo {}", i % 50)) : db::Value(),
                          -1.0 * (i % 997) + 0.25, check, (i % 4 == 0) ? "cleared" : "uncleared"}));
      }
      return {};
    });
    if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
    bench::add_bench_readers(*out->db, out->path);
    // Opened after the fill has ended, so the plain reader starts on the finished rows.
    out->bare = bench::open_bare(out->path, db::ConnectionRole::kReader);
    return out;
  }();
  return *l;
}

// Takes the column list and joins from the service's own constants, so a change there reaches the
// bare page too. The trailing space matters because the WHERE text is appended directly.
const std::string kPageHead = fmt::format("SELECT {} FROM transactions t {} ", tx::kTransactionColumns,
                                          tx::kTransactionJoins);
const std::string kNotPending = std::string("WHERE ") + std::string(tx::kNotPendingClause);

// Runs a bare page and a bare count against one service call. Both statements receive the same
// params, so their placeholders must agree in number and order. A limit or offset is written into
// the page text and must equal the one in the filter.
void run_list(benchmark::State& state, const tx::TransactionFilter& filter, const std::string& bare_page,
              const std::string& bare_count, const std::vector<BareParam>& params) {
  // Fetched before compare(), so building the ledger on first use stays out of the measured
  // lambdas.
  BenchLedger& l = ledger();
  BareQuery page(l.bare, bare_page), count(l.bare, bare_count);
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(page.run(params) + count.run(params)); },
      [&] {
        auto r = tx::list_transactions(*l.db, filter);
        if (!r.ok()) state.SkipWithError(r.error().display().c_str());
        benchmark::DoNotOptimize(r);
      });
}

void BM_ListFirstPage(benchmark::State& state) {
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.limit = 50;
  run_list(state, f,
           kPageHead + kNotPending +
               " AND t.account_id = ? AND t.date >= '' ORDER BY t.date ASC, (t.amount < 0) ASC, t.id ASC LIMIT 50",
           "SELECT COUNT(*) FROM transactions t " + kNotPending + " AND t.account_id = ?", {kBigAccount});
}

// The register's count on its own: a one-row page of the 100,000-row
// account, whose count then reads the whole match.
void BM_ListCount(benchmark::State& state) {
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.limit = 1;
  run_list(state, f,
           kPageHead + kNotPending +
               " AND t.account_id = ? AND t.date >= '' ORDER BY t.date ASC, (t.amount < 0) ASC, t.id ASC LIMIT 1",
           "SELECT COUNT(*) FROM transactions t " + kNotPending + " AND t.account_id = ?", {kBigAccount});
}

void BM_ListDeepPage(benchmark::State& state) {
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.limit = 50;
  // Halfway into the account's 100,000 rows: SQLite has to step past 50,000 matches before it
  // returns the first of the 50.
  f.offset = 50000;
  run_list(state, f,
           kPageHead + kNotPending +
               " AND t.account_id = ? AND t.date >= '' ORDER BY t.date ASC, (t.amount < 0) ASC, t.id ASC LIMIT 50 "
               "OFFSET 50000",
           "SELECT COUNT(*) FROM transactions t " + kNotPending + " AND t.account_id = ?", {kBigAccount});
}

void BM_ListPayeeSort(benchmark::State& state) {
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.sort_by = "payee";
  f.limit = 50;
  // The big account has 350 payees with about 286 rows each, so the whole first page is "Payee 0"
  // and the id alone decides its order.
  run_list(state, f, kPageHead + kNotPending + " AND t.account_id = ? ORDER BY t.payee ASC, t.id ASC LIMIT 50",
           "SELECT COUNT(*) FROM transactions t " + kNotPending + " AND t.account_id = ?", {kBigAccount});
}

void BM_ListSearch(benchmark::State& state) {
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.search = "memo 4";
  f.limit = 50;
  // The search looks at the category name, which is why this count needs the categories join that
  // the other counts do without. The four LIKE placeholders each take their own copy of the
  // pattern.
  const std::string clause =
      " AND t.account_id = ? AND (t.payee LIKE ? ESCAPE '\\' OR t.memo LIKE ? ESCAPE '\\' OR c.name LIKE ? ESCAPE "
      "'\\' OR t.check_number LIKE ? ESCAPE '\\')";
  // Matches "memo 4" and also "memo 40" to "memo 49". Through memos alone that is 8,000 rows of
  // the big account.
  const std::string pattern = "%memo 4%";
  run_list(state, f,
           kPageHead + kNotPending + clause + " AND t.date >= '' ORDER BY t.date ASC, (t.amount < 0) ASC, t.id ASC LIMIT 50",
           "SELECT COUNT(*) FROM transactions t LEFT JOIN categories c ON t.category_id = c.id " + kNotPending + clause,
           {kBigAccount, pattern, pattern, pattern, pattern});
}

// The register's CSV export reads the 100,000-row account as cursor pages of
// 5,000 rows, each written as the command's answer text, beside the same
// pages read bare: after the first, each page's cursor row's order keys, then
// the page's statement after that row, every column of every row read.
void BM_ListCursorWalk(benchmark::State& state) {
  BenchLedger& l = ledger();
  // The account fills exactly 20 pages. A full page cannot show that it is the last, so both sides
  // fetch a 21st, empty one before they stop.
  constexpr int64_t kPage = 5000;
  const std::string order = " ORDER BY t.date DESC, (t.amount < 0) DESC, t.id DESC LIMIT ? OFFSET ?";
  BareQuery first(l.bare, kPageHead + kNotPending + " AND t.account_id = ? AND t.date >= ''" + order);
  // Continues strictly after the cursor row in descending order. After the keys (2025-03-07, 1,
  // 900) come earlier dates, then deposits of that day, then payments of that day with an id below
  // 900. The condition must mirror the ORDER BY, or rows would be repeated or lost between pages.
  BareQuery after(l.bare, kPageHead + kNotPending +
                              " AND t.account_id = ? AND t.date <= ? AND (t.date < ? OR t.date IS NULL OR (t.date = ? "
                              "AND ((t.amount < 0) < ? OR (t.amount < 0) IS NULL OR ((t.amount < 0) = ? AND t.id < ?))))" +
                              order);
  // The service's cursor is given only a row id, so the bare side also looks up that row's order
  // keys to do equal work.
  sqlite3_stmt* keys = bench::prepare_bare(
      l.bare, "SELECT t.date, (t.amount < 0), t.id FROM transactions t LEFT JOIN categories c ON t.category_id = c.id "
              "WHERE t.id = ?");
  tx::TransactionFilter f;
  f.account_id = kBigAccount;
  f.sort_by = "date";
  f.sort_dir = "desc";
  f.limit = kPage;
  compare(
      state, kTarget,
      [&] {
        std::vector<int64_t> ids;
        size_t rows = first.run({kBigAccount, kPage, int64_t{0}}, &ids);
        // Only a full page continues, which also guarantees that ids is not empty when back() is
        // read.
        while (rows == static_cast<size_t>(kPage)) {
          sqlite3_bind_int64(keys, 1, ids.back());
          if (sqlite3_step(keys) != SQLITE_ROW) return state.SkipWithError("cursor row not found");
          // Copied into a string because the column's text pointer dies with the reset below.
          const std::string date = reinterpret_cast<const char*>(sqlite3_column_text(keys, 0));
          const int64_t negative = sqlite3_column_int64(keys, 1);
          const int64_t id = sqlite3_column_int64(keys, 2);
          sqlite3_reset(keys);
          ids.clear();
          // The values follow the placeholders: account, the date three times, the sign twice, the
          // id, then limit and offset.
          rows = after.run({kBigAccount, date, date, date, negative, negative, id, kPage, int64_t{0}}, &ids);
        }
      },
      [&] {
        tx::TransactionCursor cursor;
        for (;;) {
          auto page = commands::transactions::list_transactions(*l.db, f, cursor);
          if (!page.ok()) return state.SkipWithError(page.error().display().c_str());
          // A cursor's page counts its own rows; its last row is the last "id" key.
          const std::string& text = page.value().json;
          // The offset 13 is the length of the "totalCount": key, which leaves stoll at the
          // digits. A short page returns here, so an empty one is never searched for a row id.
          if (std::stoll(text.substr(text.rfind("\"totalCount\":") + 13)) < *f.limit) return;
          // Depends on "id" being the first key of each row object; 6 is the length of the text
          // searched for.
          cursor.after_id = std::stoll(text.substr(text.rfind("{\"id\":") + 6));
        }
      });
  sqlite3_finalize(keys);
}

void BM_SearchPayees(benchmark::State& state) {
  BenchLedger& l = ledger();
  // Picks the ten most used payees first and looks up the latest row only for those. The numbered
  // parameters bind the limit as ?1 and the pattern as ?2, although the pattern appears first in
  // the text. "e 1" matches Payee 1, 10 to 19 and 100 to 199, so 111 payees are grouped.
  BareQuery bare(l.bare,
                 "WITH per_payee AS ( SELECT payee, COUNT(*) AS uses, MAX(date) AS last_date FROM transactions "
                 "WHERE payee LIKE ?2 ESCAPE '\\' AND NOT (source = 'imported' AND status = 'uncleared' AND "
                 "bank_transaction_id IS NOT NULL) GROUP BY payee ORDER BY uses DESC, last_date DESC, payee LIMIT ?1 ) "
                 "SELECT p.payee, t.category_id, c.name AS category_name, t.amount AS last_amount, t.memo AS last_memo, "
                 "p.uses AS use_count FROM per_payee p JOIN transactions t ON t.id = ( SELECT l.id FROM transactions l "
                 "WHERE l.payee = p.payee AND NOT (l.source = 'imported' AND l.status = 'uncleared' AND "
                 "l.bank_transaction_id IS NOT NULL) ORDER BY l.date DESC, l.id DESC LIMIT 1 ) "
                 "LEFT JOIN categories c ON t.category_id = c.id ORDER BY p.uses DESC, p.last_date DESC, p.payee");
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({int64_t{10}, std::string("%e 1%")})); },
      [&] { benchmark::DoNotOptimize(tx::search_payees(*l.db, "e 1", std::nullopt)); });
}

void BM_NextCheckNumber(benchmark::State& state) {
  BenchLedger& l = ledger();
  // The two GLOB tests together accept digits only: "12A" passes the first and fails the second.
  // At most nine digits keeps the number below the 32-bit limit. The big account has no check
  // numbers, so LIMIT 1 never gets a row that could end the search early.
  BareQuery bare(l.bare,
                 "SELECT CAST(check_number AS INTEGER) FROM transactions WHERE account_id = ?1 AND check_number IS NOT "
                 "NULL AND check_number GLOB '[0-9]*' AND check_number NOT GLOB '*[^0-9]*' AND length(check_number) "
                 "<= 9 ORDER BY date DESC, id DESC LIMIT 1");
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({kBigAccount})); },
      [&] { benchmark::DoNotOptimize(services::check_refs::next_check_number(*l.db, kBigAccount)); });
}

// Iteration counts are fixed here, so the library does not choose its own from the measured time.
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ListCount)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ListDeepPage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ListPayeeSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListCursorWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchPayees)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NextCheckNumber)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
