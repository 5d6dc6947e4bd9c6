// enter_occurrences_batch of 500 occurrences over five accounts of a
// 200,000-row ledger against the same inserts and upserts written directly
// against sqlite3 plus the bare balance pass of each touched account, in the
// same run on the same file. Every iteration starts from the same ledger:
// the entered rows and their overrides removed, the balances restored.
// Target: the ratio of BM_BatchVsBare (layer / bare) at most 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "platform/calendar.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "services/planning/recurring/entering.h"
#include "support/bare_recalculate.h"
#include "support/target.h"

namespace {

using namespace quillora;
using services::recurring::BatchOccurrenceRef;

// Builds one ledger file on first use and enters the same batch of occurrences into it in two
// ways, through a raw SQLite connection and through the service. Both sides share the file and the
// item list, and reset() has to run before each batch, since a second entry would meet the rows
// and overrides of the first. Filling deals 200,000 rows over 5 accounts, 40,000 each, and 5 bills
// with 100 items each give the batch of 500.
constexpr int kRows = 200000;
constexpr int kAccounts = 5;
constexpr int kItemsPerAccount = 100;

// The two id vectors run in parallel: bills[a] is the bill of accounts[a]. Anything added to one
// needs its partner at the same index.
struct Ledger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> database;
  std::vector<int64_t> accounts;
  std::vector<int64_t> bills;
  std::vector<BatchOccurrenceRef> items;
};

// Cycles through 2000 to 2025, so every filled row is older than the 2026 occurrences. Days stop
// at 28 to be valid in every month. For i = 27 the result is 2001-04-28.
std::string date_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2000 + i % 26, 1 + i % 12, 1 + i % 28);
  return buf;
}

// Counts days on from 2026-01-01, so 31 gives 2026-02-01 and 99 gives 2026-04-10. Each item of a
// bill gets its own date, which keeps the pair of bill and date unique within the batch.
std::string item_date(int i) {
  return platform::format_ymd(date::year_month_day{date::sys_days{date::year{2026} / 1 / 1} + date::days{i}});
}

sqlite3* bare_connection(const std::filesystem::path& path) {
  static sqlite3* db = [&] {
    sqlite3* h = nullptr;
    sqlite3_open_v2(path.c_str(), &h, db::kWriterOpenFlags, nullptr);
    sqlite3_exec(h, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
    return h;
  }();
  return db;
}

// Removes what a batch entered and puts every balance back.
void reset(Ledger& l) {
  sqlite3* db = bare_connection(l.path);
  // Overrides hold the ids of entered transactions, so they are deleted before the rows they name.
  sqlite3_exec(db,
               "DELETE FROM recurring_bill_overrides; DELETE FROM transactions WHERE source = 'recurring';",
               nullptr, nullptr, nullptr);
  // Read once, so all accounts are balanced against the same day even if midnight passes during
  // the loop.
  const std::string today = platform::local_today();
  for (int64_t account : l.accounts) bench::bare_recalculate(db, account, today);
}

Ledger& ledger() {
  static Ledger* made = [] {
    auto* l = new Ledger;
    l->path = std::filesystem::temp_directory_path() / "quillora-bench-recurring.db";
    // The -wal and -shm files belong to the old database and must go with it, or a new file of the
    // same name would start beside a stale log.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(l->path.string() + suffix);
    auto writer = db::open_connection(l->path, db::ConnectionRole::kWriter, nullptr);
    l->database = std::make_unique<db::Database>(l->path, "", std::nullopt, std::move(writer).value());
    (void)db::run_migrations(*l->database, services::migration_fixups::standard_fixups());
    (void)db::with_transaction(*l->database, [&](db::Connection& c) -> Result<void> {
      for (int a = 0; a < kAccounts; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES ('Account', 'checking')"));
        l->accounts.push_back(c.last_insert_rowid());
        QTRY(c.execute(
            "INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
            "VALUES (?1, 'Bill', -25.5, 'monthly', '2026-01-01', '2026-01-01')",
            {l->accounts.back()}));
        l->bills.push_back(c.last_insert_rowid());
      }
      // Every third amount starts from 250.0, the others from -12.34, less up to 0.99. Row 102
      // goes to the third account with 250.0 - 0.02 = 249.98.
      for (int i = 0; i < kRows; ++i) {
        QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, 'P', ?3)",
                       {l->accounts[i % kAccounts], date_of(i), (i % 3 == 0 ? 250.0 : -12.34) - i % 100 * 0.01}));
      }
      return {};
    });
    for (int a = 0; a < kAccounts; ++a) {
      for (int i = 0; i < kItemsPerAccount; ++i) l->items.push_back({l->bills[a], item_date(i)});
    }
    // The fill writes no balances itself, so this first reset computes them and gives the ledger
    // the state that later resets restore.
    reset(*l);
    return l;
  }();
  return *made;
}

// The rows and stamps the batch writes, with the bill read each needs, then
// one balance pass per account.
bool bare_batch(Ledger& l) {
  sqlite3* db = bare_connection(l.path);
  // One transaction spans all 500 items, so the batch pays for a single commit.
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* bill = nullptr;
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* stamp = nullptr;
  sqlite3_prepare_v2(db, "SELECT account_id, payee, amount FROM recurring_bills WHERE id = ?1", -1, &bill, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO transactions (account_id, date, payee, amount, status, source, recurring_bill_id) "
                     "VALUES (?1, ?2, ?3, ?4, 'uncleared', 'recurring', ?5)",
                     -1, &ins, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, entered_transaction_id) "
                     "VALUES (?1, ?2, ?3) ON CONFLICT(recurring_bill_id, occurrence_date) DO UPDATE SET "
                     "entered_transaction_id = excluded.entered_transaction_id, is_skipped = 0, is_dismissed = 0",
                     -1, &stamp, nullptr);
  bool ok = true;
  for (const BatchOccurrenceRef& item : l.items) {
    sqlite3_bind_int64(bill, 1, item.recurring_bill_id);
    // Once a step fails, ok stays false and the short circuit skips the remaining steps and the
    // COMMIT.
    ok = ok && sqlite3_step(bill) == SQLITE_ROW;
    sqlite3_bind_int64(ins, 1, sqlite3_column_int64(bill, 0));
    sqlite3_bind_text(ins, 2, item.occurrence_date.c_str(), -1, SQLITE_TRANSIENT);
    // The text pointer is valid only until the bill statement is reset, so SQLITE_TRANSIENT makes
    // SQLite copy it before that happens.
    sqlite3_bind_text(ins, 3, reinterpret_cast<const char*>(sqlite3_column_text(bill, 1)), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 4, sqlite3_column_double(bill, 2));
    sqlite3_bind_int64(ins, 5, item.recurring_bill_id);
    sqlite3_reset(bill);
    ok = ok && sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    sqlite3_bind_int64(stamp, 1, item.recurring_bill_id);
    sqlite3_bind_text(stamp, 2, item.occurrence_date.c_str(), -1, SQLITE_TRANSIENT);
    // Must be read between the two inserts: stepping the stamp can insert an override row, whose
    // rowid would then replace the transaction's.
    sqlite3_bind_int64(stamp, 3, sqlite3_last_insert_rowid(db));
    ok = ok && sqlite3_step(stamp) == SQLITE_DONE;
    sqlite3_reset(stamp);
  }
  sqlite3_finalize(bill);
  sqlite3_finalize(ins);
  sqlite3_finalize(stamp);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const std::string today = platform::local_today();
  // The call stands left of && so that each account gets its balance pass even after an earlier
  // failure.
  for (int64_t account : l.accounts) ok = bench::bare_recalculate(db, account, today) && ok;
  return ok;
}

bool layer_batch(Ledger& l) {
  auto result = services::recurring::enter_occurrences_batch(*l.database, l.items);
  // A successful result that entered fewer than all the items still counts as a failure, because
  // its time would cover less work.
  return result.ok() && result->entered.size() == l.items.size();
}

void BM_BareBatch(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    state.PauseTiming();
    reset(l);
    state.ResumeTiming();
    if (!bare_batch(l)) state.SkipWithError("bare batch failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.items.size()));
}

void BM_EnterOccurrencesBatch(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    state.PauseTiming();
    reset(l);
    state.ResumeTiming();
    if (!layer_batch(l)) state.SkipWithError("enter_occurrences_batch failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l.items.size()));
}

// Both in one iteration; "ratio" is the layer's time over the bare time.
void BM_BatchVsBare(benchmark::State& state) {
  Ledger& l = ledger();
  double bare_s = 0, layer_s = 0;
  for (auto _ : state) {
    reset(l);
    auto t0 = std::chrono::steady_clock::now();
    const bool bare_ok = bare_batch(l);
    auto t1 = std::chrono::steady_clock::now();
    // Without this second reset the layer would find the overrides and rows just written by the
    // bare batch. Both resets fall outside the t0 to t1 and t2 to t3 spans, but the benchmark's
    // own reported time includes them, so the counters are the figures to read.
    reset(l);
    auto t2 = std::chrono::steady_clock::now();
    const bool layer_ok = layer_batch(l);
    auto t3 = std::chrono::steady_clock::now();
    if (!bare_ok || !layer_ok) state.SkipWithError("a batch failed");
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    layer_s += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["bare_ms"] = bare_s * 1000 / static_cast<double>(state.iterations());
  state.counters["layer_ms"] = layer_s * 1000 / static_cast<double>(state.iterations());
  // The ratio comes from summed times, not from a mean of per-iteration ratios, so longer
  // iterations weigh more.
  bench::report_ratio(state, bench::ratio_of(layer_s, bare_s), 1.5);
}

BENCHMARK(BM_BareBatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnterOccurrencesBatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchVsBare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
