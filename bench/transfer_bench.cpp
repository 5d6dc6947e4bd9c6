// The transfer file on a 200,000-transaction ledger (30,000 split lines,
// 5,000 trades), each way beside its floor in the same run, the two
// alternated, the ratio the median of the pairs' ratios; and, as cases of
// their own (*Memory), the peak resident memory of one call against the
// bound, the ledger's size + 150 MiB (target: peak / bound at most 1).
//  - Export (target ratio at most 2): the document of the ledger written
//    into a file, beside the same sixteen statements run bare on a plain
//    sqlite3 connection, every row written bare into a file as a JSON
//    object keyed by its column names.
//  - Import (target ratio at most 3): import_transfer's body from the
//    document's bytes in memory (checks, decoding, the applier's transaction,
//    the recalculation of every account) into a fresh ledger, beside the
//    same rows inserted bare in one transaction, under the file's ids, into
//    another fresh ledger, and each account recalculated bare. Also reports
//    the size of the one request that carries the bytes as a JSON array (the
//    hosts take up to 512 MiB).
// BM_DecodeTransfer reports the reader's rate over the export's document.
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
#include "services/session/migration_fixups/migration_fixups.h"
#include "support/bare_recalculate.h"
#include "services/export/transfer_file/transfer_export.h"
#include "services/export/transfer_file/transfer_import.h"
#include "services/export/transfer_file/transfer_json.h"
#include "services/export/transfer_file/transfer_reader.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"
#include "support/stream_floor.h"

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

// The export's own sixteen statements, every row read and written bare as
// a JSON object keyed by its column names (texts neither checked nor escaped).
std::size_t bare_export(sqlite3* db, const std::filesystem::path& out) {
  bench::BareFile file(out);
  std::size_t rows = 0;
  for (const std::string& sql : tf::transfer_statements()) {
    rows += bench::bare_write_rows(db, sql, file, bench::BareForm::kJson);
  }
  return rows;
}

// The export as the command runs it, less the path's checks and the disk
// flush: the document of the ledger into a file at `out`; its size.
std::size_t layer_export(const db::Database& db, const std::filesystem::path& out) {
  bench::BareFile file(out);
  std::size_t bytes = 0;
  auto written = db::with_conn(db, [&](db::Connection& c) {
    return tf::write_transfer_file(c, [&](std::string_view part) -> Result<void> {
      file.write(part);
      bytes += part.size();
      return {};
    });
  });
  if (!written.ok()) std::fprintf(stderr, "export: %s\n", written.error().display().c_str());
  return bytes;
}

void BM_ExportTransfer(benchmark::State& state) {
  BenchLedger& l = ledger();
  const auto dir = std::filesystem::temp_directory_path();
  const auto bare_out = dir / "quillora-transfer-bench-bare.txt";
  const auto layer_out = dir / "quillora-transfer-bench.json";
  bench::report_file_export(
      state, [&] { return layer_export(*l.db, layer_out); }, [&] { return bare_export(l.bare, bare_out); },
      {bare_out, layer_out}, 2);
}
BENCHMARK(BM_ExportTransfer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportTransferMemory(benchmark::State& state) {
  BenchLedger& l = ledger();
  const auto out = std::filesystem::temp_directory_path() / "quillora-transfer-bench.json";
  double peak = 0;
  for (auto _ : state) peak = bench::peak_rss_growth_mib([&] { layer_export(*l.db, out); });
  bench::report_peak(state, peak, bench::memory_bound_mib(l.path));
  std::filesystem::remove(out);
}
BENCHMARK(BM_ExportTransferMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reader's rate over the export's document (the import reads it twice).
void BM_DecodeTransfer(benchmark::State& state) {
  BenchLedger& l = ledger();
  auto file = db::with_conn(*l.db, [](db::Connection& c) { return tf::collect_transfer_file(c); });
  if (!file.ok()) return state.SkipWithError(file.error().display().c_str());
  const std::string doc = tf::encode_transfer_file(file.value());
  for (auto _ : state) {
    auto back = tf::decode_transfer_file(doc);
    if (!back.ok()) return state.SkipWithError(back.error().display().c_str());
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(doc.size()) * state.iterations());
}
BENCHMARK(BM_DecodeTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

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
  BenchLedger& l = ledger();
  auto file = db::with_conn(*l.db, [](db::Connection& c) { return tf::collect_transfer_file(c); });
  if (!file.ok()) {
    state.SkipWithError(file.error().display().c_str());
    return;
  }
  const std::string doc = tf::encode_transfer_file(file.value());
  const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
  const auto dir = std::filesystem::temp_directory_path();
  const auto target_path = dir / "quillora-transfer-import-bench.db";
  const auto bare_path = dir / "quillora-transfer-bare-bench.db";
  std::vector<double> bare_s, import_s;
  double recalc_s = 0;
  bool failed = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = fresh_ledger(target_path);
    fresh_ledger(bare_path).reset();
    sqlite3* bare = bench::open_bare(bare_path, db::ConnectionRole::kWriter);
    // The bare side writes the file's ids, so the seeded rows make way.
    sqlite3_exec(bare, "DELETE FROM categories; DELETE FROM payee_rules; DELETE FROM account_groups;", nullptr,
                 nullptr, nullptr);
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    bare_inserts(bare, file.value());
    auto t1 = std::chrono::steady_clock::now();
    for (const tf::TAccount& a : file->accounts) quillora::bench::bare_recalculate(bare, a.id, "2026-01-01");
    bare_s.push_back(bench::seconds_since(t0));
    recalc_s += bench::seconds_since(t1);
    auto t2 = std::chrono::steady_clock::now();
    auto summary = tf::import_transfer(db::LazyDatabase::of(*target), bytes);
    import_s.push_back(bench::seconds_since(t2));
    sqlite3_close(bare);
    if (!summary.ok()) {
      state.SkipWithError(summary.error().display().c_str());
      failed = true;
      break;
    }
  }
  if (failed) return;
  bench::report_pairs(state, import_s, bare_s, 3);
  state.counters["recalculation_ms"] = 1000 * recalc_s / static_cast<double>(state.iterations());
  state.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
  const double request_mib = static_cast<double>(request_size(doc)) / (1024.0 * 1024.0);
  state.counters["request_MiB"] = request_mib;
  std::printf("import_transfer: the bytes as one JSON request: %.1f MiB (%s 512 MiB)\n", request_mib,
              request_mib <= 512 ? "within" : "OVER");
}
BENCHMARK(BM_ImportTransfer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportTransferMemory(benchmark::State& state) {
  BenchLedger& l = ledger();
  // Only the file's bytes stay, as in the command.
  std::vector<std::uint8_t> bytes;
  {
    auto file = db::with_conn(*l.db, [](db::Connection& c) { return tf::collect_transfer_file(c); });
    if (!file.ok()) return state.SkipWithError(file.error().display().c_str());
    const std::string doc = tf::encode_transfer_file(file.value());
    bytes.assign(doc.begin(), doc.end());
  }
  const auto target_path = std::filesystem::temp_directory_path() / "quillora-transfer-import-bench.db";
  double peak = 0;
  for (auto _ : state) {
    auto target = fresh_ledger(target_path);
    peak = bench::peak_rss_growth_mib([&] {
      auto summary = tf::import_transfer(db::LazyDatabase::of(*target), bytes);
      if (!summary.ok()) state.SkipWithError(summary.error().display().c_str());
    });
  }
  bench::report_peak(state, peak, bench::memory_bound_mib(target_path));
}
BENCHMARK(BM_ImportTransferMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
