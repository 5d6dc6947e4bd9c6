// recalculate_account over one account of 200,000 rows against a bare sqlite3
// pass that reads the same rows in register order and writes the same
// balances, in the same run on the same file. Every iteration starts with all
// balance_after NULL, so both rewrite every row.
// Target: BM_RecalculateAccount / BM_BareRecalculate at most 1.5 (the ratio
// of BM_RecalculateVsBare), and a second call with nothing changed
// rewrites no balance_after ("rewrites_on_second_call" must be 0).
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
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "support/bare_recalculate.h"
#include "support/target.h"

namespace {

using namespace quillora;

constexpr int kRows = 200000;
constexpr const char* kToday = "2025-06-15";

constexpr const char* kSelect =
    "SELECT id, amount, date, balance_after FROM transactions WHERE account_id = ?1"
    " AND NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)"
    " ORDER BY date ASC, (amount < 0) ASC, id ASC";

struct Ledger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> database;
  int64_t account = 0;
};

std::string date_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 2000 + i % 26, 1 + i % 12, 1 + i % 28);
  return buf;
}

// One migrated ledger with one account of kRows rows, made once per process.
Ledger& ledger() {
  static Ledger* made = [] {
    auto* l = new Ledger;
    l->path = std::filesystem::temp_directory_path() / "quillora-bench-balances.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(l->path.string() + suffix);
    auto writer = db::open_connection(l->path, db::ConnectionRole::kWriter, nullptr);
    l->database = std::make_unique<db::Database>(l->path, "", std::nullopt, std::move(writer).value());
    (void)db::run_migrations(*l->database, services::migration_fixups::standard_fixups());
    (void)db::with_transaction(*l->database, [&](db::Connection& c) -> Result<void> {
      QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES ('Checking', 'checking')"));
      l->account = c.last_insert_rowid();
      for (int i = 0; i < kRows; ++i) {
        QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, status) VALUES (?1, ?2, 'P', ?3, ?4)",
                       {l->account, date_of(i), (i % 3 == 0 ? 250.0 : -12.34) - i % 100 * 0.01,
                        i % 2 ? "cleared" : "uncleared"}));
      }
      QTRY(c.execute_batch("CREATE TABLE bench_rewrites (n INTEGER NOT NULL); INSERT INTO bench_rewrites VALUES (0);"
                           "CREATE TRIGGER bench_count AFTER UPDATE OF balance_after ON transactions"
                           " BEGIN UPDATE bench_rewrites SET n = n + 1; END;"));
      return {};
    });
    return l;
  }();
  return *made;
}

void clear_balances(Ledger& l) {
  (void)db::with_conn_mut(*l.database, [](db::Connection& c) {
    return c.execute_batch("DROP TRIGGER IF EXISTS bench_count; UPDATE transactions SET balance_after = NULL;");
  });
}

void count_rewrites(Ledger& l) {
  (void)db::with_conn_mut(*l.database, [](db::Connection& c) {
    return c.execute_batch("UPDATE bench_rewrites SET n = 0;"
                           "CREATE TRIGGER IF NOT EXISTS bench_count AFTER UPDATE OF balance_after ON transactions"
                           " BEGIN UPDATE bench_rewrites SET n = n + 1; END;");
  });
}

int64_t rewrites(Ledger& l) {
  auto n = db::with_conn(*l.database, [](db::Connection& c) {
    return c.query_row("SELECT n FROM bench_rewrites", {}, [](const db::Row& r) { return r.get<int64_t>(0); });
  });
  return n.ok() ? n.value() : -1;
}

// A second writer on the same file for the bare pass, opened once so that
// its page cache is as warm as the layer's.
sqlite3* bare_connection(const std::filesystem::path& path) {
  static sqlite3* db = [&] {
    sqlite3* h = nullptr;
    sqlite3_open_v2(path.c_str(), &h, db::kWriterOpenFlags, nullptr);
    sqlite3_exec(h, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
    return h;
  }();
  return db;
}

// The same work written directly against sqlite3.
bool bare_recalculate(const std::filesystem::path& path, int64_t account) {
  sqlite3* db = bare_connection(path);
  return db && bench::bare_recalculate(db, account, kToday);
}

bool layer_recalculate(Ledger& l) {
  return services::balance_calculator::update_balances(*l.database, l.account, kToday).ok();
}

void BM_BareRecalculate(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    state.PauseTiming();
    clear_balances(l);
    state.ResumeTiming();
    if (!bare_recalculate(l.path, l.account)) state.SkipWithError("bare pass failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RecalculateAccount(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    state.PauseTiming();
    clear_balances(l);
    state.ResumeTiming();
    if (!layer_recalculate(l)) state.SkipWithError("recalculate failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Both passes in one iteration, and the unchanged second call.
void BM_RecalculateVsBare(benchmark::State& state) {
  Ledger& l = ledger();
  double bare_s = 0, layer_s = 0;
  int64_t second_call_rewrites = 0;
  for (auto _ : state) {
    clear_balances(l);
    auto t0 = std::chrono::steady_clock::now();
    bare_recalculate(l.path, l.account);
    auto t1 = std::chrono::steady_clock::now();
    clear_balances(l);
    auto t2 = std::chrono::steady_clock::now();
    layer_recalculate(l);
    auto t3 = std::chrono::steady_clock::now();
    count_rewrites(l);
    layer_recalculate(l);
    second_call_rewrites += rewrites(l);
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    layer_s += std::chrono::duration<double>(t3 - t2).count();
  }
  bench::report_ratio(state, bench::ratio_of(layer_s, bare_s), 1.5);
  state.counters["rewrites_on_second_call"] = static_cast<double>(second_call_rewrites);
  if (second_call_rewrites != 0) state.SkipWithError("an unchanged recalculation rewrote balance_after");
}

BENCHMARK(BM_BareRecalculate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecalculateAccount)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecalculateVsBare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
