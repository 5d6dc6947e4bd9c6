// Write throughput of the connection layer against bare sqlite3 calls: 200,000
// transaction-shaped rows in one transaction each way, same run, same flags.
// Target: the layer costs at most 1.2 times the bare calls.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "support/target.h"

namespace {

using namespace quillora;

constexpr int kRows = 200000;
constexpr const char* kSchema =
    "CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL,"
    " date TEXT NOT NULL, payee TEXT, amount REAL NOT NULL, category_id INTEGER, memo TEXT,"
    " status TEXT NOT NULL DEFAULT 'uncleared', created_at TEXT NOT NULL DEFAULT (datetime('now')));";
constexpr const char* kInsert =
    "INSERT INTO transactions (account_id, date, payee, amount, category_id, memo, status)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

std::filesystem::path fresh_path(const char* name) {
  auto p = std::filesystem::temp_directory_path() / name;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(p.string() + suffix);
  return p;
}

std::string date_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
  return buf;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both sides leave the WAL to grow and fold it into the file after the clock stops: the
// 200,000 rows pass the automatic checkpoint's size, and that flush (fsyncs on a shared
// disk) would otherwise land in whichever COMMIT crossed it and swing the ratio.
constexpr const char* kNoAutoCheckpoint = "PRAGMA wal_autocheckpoint = 0;";
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE);";

// One layer run: the rows through with_transaction and Connection::execute, timed from
// BEGIN to COMMIT; opening, the schema and the checkpoint are not.
double layer_insert_seconds(std::string* error) {
  auto path = fresh_path("quillora-bench-layer.db");
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, nullptr);
  db::Database database(path, "", std::nullopt, std::move(writer).value());
  (void)db::with_conn_mut(database, [](db::Connection& c) {
    return c.execute_batch(std::string(kSchema) + kNoAutoCheckpoint);
  });
  const auto start = Clock::now();
  auto r = db::with_transaction(database, [](db::Connection& c) -> Result<void> {
    for (int i = 0; i < kRows; ++i) {
      QTRY(c.execute(kInsert, {1 + i % 5, date_of(i), "Payee " + std::to_string(i % 300), -12.34 - i % 100,
                               i % 40, nullptr, "cleared"}));
    }
    return {};
  });
  const double took = seconds_since(start);
  if (!r.ok()) *error = r.error().display();
  (void)db::with_conn_mut(database, [](db::Connection& c) { return c.execute_batch(kCheckpoint); });
  return took;
}

// One bare run: the same rows through sqlite3 calls on a connection with the same flags,
// timed and checkpointed as the layer's. Texts are bound as the layer binds them, with their
// length and without a copy (they outlive the step): copying each was time the bare side
// spent and the layer did not.
double bare_insert_seconds() {
  auto path = fresh_path("quillora-bench-bare.db");
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, db::kWriterOpenFlags, nullptr);
  sqlite3_exec(db, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kNoAutoCheckpoint, nullptr, nullptr, nullptr);
  const auto start = Clock::now();
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const std::string date = date_of(i);
    const std::string payee = "Payee " + std::to_string(i % 300);
    sqlite3_bind_int64(st, 1, 1 + i % 5);
    sqlite3_bind_text64(st, 2, date.data(), date.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(st, 3, payee.data(), payee.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_double(st, 4, -12.34 - i % 100);
    sqlite3_bind_int64(st, 5, i % 40);
    sqlite3_bind_null(st, 6);
    sqlite3_bind_text64(st, 7, "cleared", 7, SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double took = seconds_since(start);
  sqlite3_exec(db, kCheckpoint, nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return took;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both sides in every iteration, after one warm run of each, in turns (bare first, then
// layer first), so a slower or busier moment of the machine weighs on both alike. The ratio
// is the median of each iteration's layer / bare: the two runs of one iteration share their
// moment, where the two sides' own medians may come from a quiet and a busy one (and a stray
// slow run moves a median less than a mean). The reported time is the layer's.
void BM_InsertLayerVsBare(benchmark::State& state) {
  std::string error;
  bare_insert_seconds();
  layer_insert_seconds(&error);
  std::vector<double> layer_s, bare_s, ratios;
  int turn = 0;
  for (auto _ : state) {
    double layer = 0, bare = 0;
    if (turn++ % 2 == 0) {
      bare = bare_insert_seconds();
      layer = layer_insert_seconds(&error);
    } else {
      layer = layer_insert_seconds(&error);
      bare = bare_insert_seconds();
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
    layer_s.push_back(layer);
    bare_s.push_back(bare);
    ratios.push_back(bare > 0 ? layer / bare : 0);
    state.SetIterationTime(layer);
  }
  if (bare_s.empty()) return;
  state.SetItemsProcessed(state.iterations() * kRows);
  const double bare = median_of(bare_s);
  const double layer = median_of(layer_s);
  state.counters["layer_median_ms"] = benchmark::Counter(layer * 1e3);
  state.counters["bare_median_ms"] = benchmark::Counter(bare * 1e3);
  bench::report_ratio(state, median_of(ratios), 1.2);
}

BENCHMARK(BM_InsertLayerVsBare)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace
