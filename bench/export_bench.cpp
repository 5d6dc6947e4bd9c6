// The QIF export on a 200,000-transaction ledger (20 accounts, 10% split
// rows, 5,000 trades) written into a file, beside its floor in the same run:
// the same rows read bare on a plain sqlite3 connection and written bare
// into a file. The two alternate; the ratio is the median of the pairs'
// ratios, target at most 2. BM_ExportQifMemory: the peak resident memory of
// one export against the bound, the ledger's size + 150 MiB (target: peak /
// bound at most 1).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/export/export_file/qif_export.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"
#include "support/stream_floor.h"

namespace {

using namespace quillora;

// Fills a generated ledger once per process and exports it from there in both benchmarks. The
// layer's export goes through the db::Database and the bare floor through a plain sqlite3
// connection, both on the same database file and both writing through bench::BareFile. Every
// generated value derives from its loop index, so each process builds the same rows.
constexpr int kRows = 200000;
constexpr int kAccounts = 20;
constexpr int kInvestmentAccounts = 2;  // the last two
constexpr int kTrades = 5000;

// Two ways into one database file: `db` for the layer and `bare` for the floor. `bare` stays null
// until ledger() has filled the file.
struct BenchLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;
};

// The static's initializer runs on the first call, so whichever benchmark comes first pays for the
// fill and later calls return the same object. It is never deleted and lives until the process
// ends.
BenchLedger& ledger() {
  static BenchLedger* l = [] {
    auto* out = new BenchLedger;
    out->path = std::filesystem::temp_directory_path() / "quillora-export-bench.db";
    out->db = bench::new_bench_ledger(out->path);
    auto filled = db::with_transaction(*out->db, [](db::Connection& c) -> Result<void> {
      // The loops below refer to accounts by number, so they count on these inserts getting the
      // ids 1 to 20. Accounts 19 and 20 are the investment ones. sort_order falls as the id rises
      // (account 20 gets 0), so ordering by it reverses the id order.
      for (int a = 1; a <= kAccounts; ++a) {
        const char* type = a > kAccounts - kInvestmentAccounts ? "investment" : (a % 3 == 0 ? "credit_card" : "checking");
        QTRY(c.execute("INSERT INTO accounts (name, account_type, sort_order) VALUES (?1, ?2, ?3)",
                       {fmt::format("Account {}", a), type, kAccounts - a}));
      }
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, "
          "has_splits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
      db::Statement split = QTRY(c.prepare(
          "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
          "VALUES (?1, ?2, ?3, ?4, ?5)"));
      for (int i = 0; i < kRows; ++i) {
        const int64_t account = 1 + i % kAccounts;
        // Days stop at 28, so every month and year combination is a valid date; the years run from
        // 2015 to 2025.
        const std::string date = fmt::format("{:04}-{:02}-{:02}", 2015 + i % 11, 1 + i % 12, 1 + i % 28);
        // Every tenth row is split, and with 20 accounts those rows all fall to accounts 1 and 11
        // (i % 20 is 0 or 10), where every row is then a split one. A split row carries no
        // category of its own; its lines do.
        const bool splits = i % 10 == 0;
        QTRY(ins.execute({account, date, fmt::format("Payee {}", i % 700),
                          (i % 7 == 0 || splits) ? db::Value() : db::Value(1 + i % 120),
                          (i % 3 == 0) ? db::Value(fmt::format("memo {}", i % 50)) : db::Value(),
                          -1.0 * (i % 997) + 0.25, (i % 5 == 0) ? db::Value(std::to_string(1000 + i)) : db::Value(),
                          (i % 4 == 0) ? "cleared" : "uncleared", splits ? 1 : 0}));
        if (splits) {
          // Read before the first split insert, which would itself change the last rowid; both
          // lines need the parent's id.
          const int64_t owner = c.last_insert_rowid();
          // The two lines add up to the parent's amount: for i = 10 they are -5 and -4.75, and the
          // parent is -9.75.
          QTRY(split.execute({owner, 1 + i % 100, -0.5 * (i % 997), db::Value("part"), 0}));
          QTRY(split.execute({owner, 2 + i % 100, -0.5 * (i % 997) + 0.25, db::Value(), 1}));
        }
      }
      db::Statement trade = QTRY(c.prepare(
          "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
      static const char* kTypes[] = {"buy", "sell", "div", "reinvest", "split"};
      for (int i = 0; i < kTrades; ++i) {
        // Even i goes to account 20, odd i to account 19. As 40 is a multiple of both 2 and 5,
        // each symbol stays in one account and has one trade type: SYM7 is always "div" in account
        // 19.
        const int64_t account = kAccounts - i % kInvestmentAccounts;
        QTRY(trade.execute({account, fmt::format("{:04}-{:02}-{:02}", 2015 + i % 11, 1 + i % 12, 1 + i % 28),
                            kTypes[i % 5], fmt::format("SYM{}", i % 40), 1.0 + i % 17, 10.0 + i % 300 * 0.37, 4.95,
                            100.0 + i % 700}));
      }
      // One holding for each traded symbol, in the account its trades use: the parity rule is the
      // same as above. The market value is the 10 shares at 12.5.
      for (int s = 0; s < 40; ++s) {
        QTRY(c.execute("INSERT INTO holdings (account_id, symbol, shares, price, market_value, price_as_of) "
                       "VALUES (?1, ?2, 10, 12.5, 125, '2024-03-01')",
                       {static_cast<int64_t>(kAccounts - s % kInvestmentAccounts), fmt::format("SYM{}", s)}));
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

// The rows the export reads: accounts, categories, every register row with its
// transfer peer's account name, every split line, trades and holdings, each
// read and written bare into `out`.
std::size_t bare_export(sqlite3* db, const std::filesystem::path& out) {
  // The result counts rows, while layer_export's counts bytes, so the two numbers are not
  // comparable with each other.
  bench::BareFile file(out);
  std::size_t n = 0;
  n += bench::bare_write_rows(db, "SELECT id, name, account_type FROM accounts ORDER BY sort_order, id", file);
  n += bench::bare_write_rows(db, "SELECT id, name, parent_id, category_type, tax_relevant FROM categories", file);
  // The left joins keep rows that have no transfer peer, which is how the fill leaves its rows;
  // for those the name falls back to transfer_account_name.
  n += bench::bare_write_rows(
      db,
      "SELECT t.account_id, t.id, t.date, t.payee, t.memo, t.amount, t.check_number, t.status, "
      "t.category_id, COALESCE(a.name, t.transfer_account_name), t.has_splits FROM transactions t "
      "LEFT JOIN transactions o ON o.id = t.transfer_transaction_id LEFT JOIN accounts a ON a.id = "
      "o.account_id ORDER BY t.account_id, t.date, t.id",
      file);
  n += bench::bare_write_rows(db,
                              "SELECT transaction_id, category_id, memo, amount, transfer_account_name FROM "
                              "transaction_splits ORDER BY transaction_id, sort_order, id",
                              file);
  n += bench::bare_write_rows(db,
                              "SELECT account_id, date, txn_type, symbol, shares, price, fee, amount, memo FROM "
                              "investment_transactions ORDER BY account_id, date, id",
                              file);
  n += bench::bare_write_rows(
      db, "SELECT account_id, symbol, shares, price, market_value, price_as_of, cost_basis FROM holdings", file);
  return n;
}

// The export as the command runs it, less the path's checks and the disk
// flush: the document into a file at `out`; its size.
std::size_t layer_export(const db::Database& db, const std::filesystem::path& out) {
  bench::BareFile file(out);
  std::size_t bytes = 0;
  auto written = db::with_conn(db, [&](db::Connection& c) {
    // Each part goes to the file as it arrives and is not collected here, so this callback adds no
    // copy of the document to the memory that BM_ExportQifMemory measures.
    return services::export_file::write_qif_export(c, [&](std::string_view part) -> Result<void> {
      file.write(part);
      bytes += part.size();
      return {};
    });
  });
  if (!written.ok()) std::fprintf(stderr, "export: %s\n", written.error().display().c_str());
  return bytes;
}

void BM_ExportQif(benchmark::State& state) {
  // Taken before either side is handed over, so building the ledger is not part of an export's
  // time.
  BenchLedger& l = ledger();
  const auto dir = std::filesystem::temp_directory_path();
  const auto bare_out = dir / "quillora-export-bench-bare.txt";
  const auto layer_out = dir / "quillora-export-bench.qif";
  bench::report_file_export(
      state, [&] { return layer_export(*l.db, layer_out); }, [&] { return bare_export(l.bare, bare_out); },
      {bare_out, layer_out}, 2);
}
BENCHMARK(BM_ExportQif)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportQifMemory(benchmark::State& state) {
  BenchLedger& l = ledger();
  const auto out = std::filesystem::temp_directory_path() / "quillora-export-bench.qif";
  double peak = 0;
  // Each iteration overwrites `peak`, so the figure is that of the last one; the case is
  // registered with a single iteration. The ledger already exists by now, which keeps its fill out
  // of the growth.
  for (auto _ : state) peak = bench::peak_rss_growth_mib([&] { layer_export(*l.db, out); });
  bench::report_peak(state, peak, bench::memory_bound_mib(l.path));
  std::filesystem::remove(out);
}
BENCHMARK(BM_ExportQifMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
