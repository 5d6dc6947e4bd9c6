// The transfer file on a 200,000-transaction ledger (30,000 split lines,
// 5,000 trades), each way beside bare engine calls in the same run; target
// ratio at most 3 each way.
//  - Export: collecting the sixteen tables and encoding the document, beside
//    the same sixteen statements run bare on a plain sqlite3 connection.
//    The reader's rate over the same document is reported beside it.
//  - Import: import_transfer's body from the document's bytes in memory
//    (checks, decoding, the applier's transaction, the recalculation of every
//    account) into a fresh ledger, beside the same rows inserted bare in one
//    transaction, under the file's ids, into another fresh ledger, and each
//    account recalculated bare. Also reports the size of the one request
//    that carries the bytes as a JSON array (the hosts take up to 512 MiB).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/migration_fixups/migration_fixups.h"
#include "support/bare_recalculate.h"
#include "services/transfer_file/transfer_export.h"
#include "services/transfer_file/transfer_import.h"
#include "services/transfer_file/transfer_json.h"
#include "services/transfer_file/transfer_reader.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"

namespace {

using namespace quillora;
namespace tf = services::transfer_file;

constexpr int kRows = 200000;
constexpr int kAccounts = 20;
constexpr int kSplitOwners = 15000;  // two lines each
constexpr int kTrades = 5000;

struct BenchLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;
};

BenchLedger& ledger() {
  static BenchLedger* l = [] {
    auto* out = new BenchLedger;
    out->path = std::filesystem::temp_directory_path() / "quillora-transfer-bench.db";
    out->db = bench::new_bench_ledger(out->path);
    auto filled = db::with_transaction(*out->db, [](db::Connection& c) -> Result<void> {
      for (int a = 1; a <= kAccounts; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, ?2)",
                       {fmt::format("Account {}", a), a == kAccounts ? "investment" : "checking"}));
      }
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, "
          "has_splits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
      db::Statement split = QTRY(c.prepare(
          "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
          "VALUES (?1, ?2, ?3, ?4, ?5)"));
      for (int i = 0; i < kRows; ++i) {
        const bool splits = i % (kRows / kSplitOwners) == 0;
        QTRY(ins.execute({static_cast<int64_t>(1 + i % kAccounts),
                          fmt::format("{:04}-{:02}-{:02}", 2015 + i % 11, 1 + i % 12, 1 + i % 28),
                          fmt::format("Payee {}", i % 700), (i % 7 == 0) ? db::Value() : db::Value(1 + i % 120),
                          (i % 3 == 0) ? db::Value(fmt::format("memo {}", i % 50)) : db::Value(),
                          -1.0 * (i % 997) + 0.25, (i % 5 == 0) ? db::Value(std::to_string(1000 + i)) : db::Value(),
                          (i % 4 == 0) ? "cleared" : "uncleared", splits ? 1 : 0}));
        if (splits) {
          const int64_t owner = c.last_insert_rowid();
          QTRY(split.execute({owner, 1 + i % 100, -0.5 * (i % 997), db::Value("part"), 0}));
          QTRY(split.execute({owner, 2 + i % 100, -0.5 * (i % 997) + 0.25, db::Value(), 1}));
        }
      }
      db::Statement trade = QTRY(c.prepare(
          "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
          "VALUES (?1, ?2, 'buy', ?3, ?4, ?5, 4.95, ?6)"));
      for (int i = 0; i < kTrades; ++i) {
        QTRY(trade.execute({static_cast<int64_t>(kAccounts), fmt::format("2020-{:02}-{:02}", 1 + i % 12, 1 + i % 28),
                            fmt::format("SYM{}", i % 40), 1.0 + i % 17, 10.0 + i % 300 * 0.37, 100.0 + i % 700}));
      }
      return {};
    });
    if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
    bench::add_bench_readers(*out->db, out->path);
    out->bare = bench::open_bare(out->path, db::ConnectionRole::kReader);
    return out;
  }();
  return *l;
}

// The export's own sixteen statements run bare, every column read into a value.
size_t bare_reads(sqlite3* db) {
  size_t rows = 0;
  for (const std::string& sql : tf::transfer_statements()) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
          case SQLITE_TEXT:
            benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            break;
          default: break;
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
  }
  return rows;
}

void BM_ExportTransfer(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BenchLedger& l = ledger();
  double bare_s = 0, export_s = 0, decode_s = 0, encode_s = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(bare_reads(l.bare));
    auto t1 = Clock::now();
    auto file = db::with_conn(*l.db, [](db::Connection& c) { return tf::collect_transfer_file(c); });
    if (!file.ok()) {
      state.SkipWithError(file.error().display().c_str());
      return;
    }
    auto t15 = Clock::now();
    const std::string doc = tf::encode_transfer_file(file.value());
    auto t2 = Clock::now();
    encode_s += std::chrono::duration<double>(t2 - t15).count();
    auto back = tf::decode_transfer_file(doc);
    auto t3 = Clock::now();
    if (!back.ok()) {
      state.SkipWithError(back.error().display().c_str());
      return;
    }
    bytes = doc.size();
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    export_s += std::chrono::duration<double>(t2 - t1).count();
    decode_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(bytes) / 1e6;
  state.counters["doc_MB"] = mb;
  state.counters["export_MBps"] = export_s > 0 ? mb * n / export_s : 0;
  state.counters["decode_MBps"] = decode_s > 0 ? mb * n / decode_s : 0;
  state.counters["encode_ms"] = 1000 * encode_s / n;
  bench::report_ratio(state, bench::ratio_of(export_s, bare_s), 3);
  std::printf("export_transfer: bare reads %.1f ms, export %.1f ms (%.1f MB/s), ratio %.2f (target <= 3); "
              "reader %.1f MB/s\n",
              1000 * bare_s / n, 1000 * export_s / n, export_s > 0 ? mb * n / export_s : 0,
              bare_s > 0 ? export_s / bare_s : 0, decode_s > 0 ? mb * n / decode_s : 0);
}
BENCHMARK(BM_ExportTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new ledger at `path`, migrated and seeded, with its readers.
std::unique_ptr<db::Database> fresh_ledger(const std::filesystem::path& path) {
  auto out = bench::new_bench_ledger(path);
  bench::add_bench_readers(*out, path);
  return out;
}

// Binds a record's fields in order to ?1, ?2, ...: the columns of its table.
struct BareBinder {
  sqlite3_stmt* st;
  int i = 0;
  void bind(std::int64_t v) { sqlite3_bind_int64(st, ++i, v); }
  void bind(std::uint32_t v) { sqlite3_bind_int64(st, ++i, v); }
  void bind(bool v) { sqlite3_bind_int64(st, ++i, v ? 1 : 0); }
  void bind(double v) { sqlite3_bind_double(st, ++i, v); }
  void bind(const std::string& v) { sqlite3_bind_text(st, ++i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC); }
  template <class T>
  void bind(const std::optional<T>& v) {
    if (v) {
      bind(*v);
    } else {
      sqlite3_bind_null(st, ++i);
    }
  }
  template <class T>
  void required(const char*, const T& v) { bind(v); }
  template <class T>
  void optional(const char*, const T& v) { bind(v); }
  template <class T, class D>
  void defaulted(const char*, const T& v, const D&) { bind(v); }
};

template <class R>
void bare_insert_list(sqlite3* db, const tf::CarriedTable& table, const std::vector<R>& rows) {
  std::string cols, marks;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    cols += (i ? ", " : "") + std::string(table.columns[i]);
    marks += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  const std::string sql = "INSERT INTO " + std::string(table.table) + " (" + cols + ") VALUES (" + marks + ")";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  for (const R& r : rows) {
    BareBinder b{st};
    const_cast<R&>(r).fields(b);
    if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// Every row of the file under its own ids, in one transaction; then each
// account recalculated as the import does after its commit.
void bare_inserts(sqlite3* db, const tf::TransferFile& f) {
  const auto& t = tf::carried_tables();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  bare_insert_list(db, t[0], f.account_groups);
  bare_insert_list(db, t[1], f.accounts);
  bare_insert_list(db, t[2], f.categories);
  bare_insert_list(db, t[8], f.recurring_bills);
  bare_insert_list(db, t[3], f.transactions);
  bare_insert_list(db, t[4], f.transaction_splits);
  bare_insert_list(db, t[5], f.investment_transactions);
  bare_insert_list(db, t[6], f.holdings);
  bare_insert_list(db, t[7], f.budgets);
  bare_insert_list(db, t[9], f.recurring_bill_overrides);
  bare_insert_list(db, t[10], f.recurring_suggestion_dismissals);
  bare_insert_list(db, t[11], f.payee_rules);
  bare_insert_list(db, t[12], f.savings_goals);
  bare_insert_list(db, t[13], f.loan_terms);
  bare_insert_list(db, t[14], f.check_ref_types);
  bare_insert_list(db, t[15], f.balance_snapshots);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The characters of {"bytes":[...]} for `doc`.
size_t request_size(const std::string& doc) {
  size_t n = std::string_view(R"({"bytes":[]})").size();
  for (const unsigned char c : doc) n += (c >= 100 ? 3 : c >= 10 ? 2 : 1) + 1;
  return n - (doc.empty() ? 0 : 1);
}

void BM_ImportTransfer(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BenchLedger& l = ledger();
  auto file = db::with_conn(*l.db, [](db::Connection& c) { return tf::collect_transfer_file(c); });
  if (!file.ok()) {
    state.SkipWithError(file.error().display().c_str());
    return;
  }
  const std::string doc = tf::encode_transfer_file(file.value());
  const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
  const auto dir = std::filesystem::temp_directory_path();
  double bare_s = 0, import_s = 0, recalc_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = fresh_ledger(dir / "quillora-transfer-import-bench.db");
    const auto bare_path = dir / "quillora-transfer-bare-bench.db";
    fresh_ledger(bare_path).reset();
    sqlite3* bare = bench::open_bare(bare_path, db::ConnectionRole::kWriter);
    // The bare side writes the file's ids, so the seeded rows make way.
    sqlite3_exec(bare, "DELETE FROM categories; DELETE FROM payee_rules; DELETE FROM account_groups;", nullptr,
                 nullptr, nullptr);
    state.ResumeTiming();

    auto t0 = Clock::now();
    bare_inserts(bare, file.value());
    auto t1 = Clock::now();
    for (const tf::TAccount& a : file->accounts) quillora::bench::bare_recalculate(bare, a.id, "2026-01-01");
    auto t2 = Clock::now();
    auto summary = tf::import_transfer(db::LazyDatabase::of(*target), bytes);
    auto t3 = Clock::now();
    if (!summary.ok()) {
      state.SkipWithError(summary.error().display().c_str());
      return;
    }
    bare_s += std::chrono::duration<double>(t2 - t0).count();
    recalc_s += std::chrono::duration<double>(t2 - t1).count();
    import_s += std::chrono::duration<double>(t3 - t2).count();
    sqlite3_close(bare);
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(doc.size()) / 1e6;
  const double request_mib = static_cast<double>(request_size(doc)) / (1024.0 * 1024.0);
  state.counters["doc_MB"] = mb;
  state.counters["import_MBps"] = import_s > 0 ? mb * n / import_s : 0;
  state.counters["bare_MBps"] = bare_s > 0 ? mb * n / bare_s : 0;
  bench::report_ratio(state, bench::ratio_of(import_s, bare_s), 3);
  state.counters["request_MiB"] = request_mib;
  std::printf("import_transfer: bare inserts + recalculation %.1f ms (%.1f MB/s; recalculation %.1f ms), import "
              "%.1f ms (%.1f MB/s), ratio %.2f (target <= 3); the bytes as one JSON request: %.1f MiB (%s 512 MiB)\n",
              1000 * bare_s / n, bare_s > 0 ? mb * n / bare_s : 0, 1000 * recalc_s / n, 1000 * import_s / n,
              import_s > 0 ? mb * n / import_s : 0, bare_s > 0 ? import_s / bare_s : 0, request_mib,
              request_mib <= 512 ? "within" : "OVER");
}
BENCHMARK(BM_ImportTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
