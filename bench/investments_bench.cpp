// Investment writes and reads on a 200,000-row ledger whose investment
// account holds 40 symbols of 500 trades each and 50,000 register (cash)
// rows, each measured beside bare SQL of the same statements on a plain
// sqlite3 connection in the same run. Each benchmark reports the ratio
// layer / bare against its target, at most 1.5.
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
#include "platform/calendar.h"
#include "services/investing/investments/holding_recompute.h"
#include "services/investing/investments/investments.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "support/bare_recalculate.h"
#include "support/target.h"

namespace {

using namespace quillora;
namespace inv = services::investments;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 200000;
// The first 50,000 rows belong to the broker account, and the other 150,000 are shared out evenly
// among accounts 2 to 5, 37,500 each.
constexpr int kCashRows = 50000;
constexpr int kSymbols = 40;
constexpr int kTradesPerSymbol = 500;
constexpr int64_t kBroker = 1;

// Names run from SYM00 to SYM39. The benchmarks pick 7 and 21, which must stay below kSymbols, or
// they would measure a symbol without trades.
std::string symbol_name(int s) { return fmt::format("SYM{:02}", s); }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Takes the summed seconds of both sides and turns them into milliseconds per iteration: 0.03 s
// over 20 iterations is 1.5 ms.
void report(benchmark::State& state, double layer_s, double bare_s) {
  const double n = static_cast<double>(state.iterations());
  state.counters["layer_ms"] = 1000 * layer_s / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  bench::report_ratio(state, bench::ratio_of(layer_s, bare_s), 1.5);
}

class BenchLedger {
 public:
  // Built on the first call and kept until the process ends, so the benchmarks share one ledger. A
  // benchmark that writes to it changes what the next one sees, which is why they undo or restore
  // their changes. The callers fetch it before their loops, outside the measured intervals.
  static BenchLedger& get() {
    static BenchLedger* ledger = new BenchLedger;
    return *ledger;
  }
  db::Database& db() { return *db_; }
  sqlite3* bare() { return bare_; }
  // Opened like the layer's readers, for the read benchmarks.
  sqlite3* bare_reader() { return bare_reader_; }

 private:
  BenchLedger() {
    path_ = std::filesystem::temp_directory_path() / "quillora-investments-bench.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
    auto writer = db::open_connection(path_, db::ConnectionRole::kWriter, nullptr);
    db_ = std::make_unique<db::Database>(path_, "", std::nullopt, std::move(writer).value());
    auto migrated = db::run_migrations(*db_, services::migration_fixups::standard_fixups());
    if (!migrated.ok()) std::fprintf(stderr, "migrations: %s\n", migrated.error().display().c_str());
    auto filled = db::with_transaction(*db_, [](db::Connection& c) -> Result<void> {
      // No id is given: on an empty accounts table SQLite hands out 1 here and 2 to 5 in the loop
      // below, which kBroker and 2 + i % 4 rely on.
      QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES ('Broker', 'investment')"));
      for (int a = 2; a <= 5; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, 'checking')", {fmt::format("A{}", a)}));
      }
      db::Statement row = QTRY(c.prepare("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, ?3, ?4)"));
      for (int i = 0; i < kRows; ++i) {
        const int64_t account = i < kCashRows ? kBroker : 2 + i % 4;
        // Odd rows are negative before the 0.5 is added: i = 3 gives -2.5 and i = 4 gives 4.5.
        // Days stop at 28, so each date is valid; i = 100 falls on 2021-05-17.
        QTRY(row.execute({account, fmt::format("{:04}-{:02}-{:02}", 2012 + i % 13, 1 + i % 12, 1 + i % 28),
                          fmt::format("Payee {}", i % 500), (i % 2 ? -1.0 : 1.0) * (i % 997) + 0.5}));
      }
      db::Statement trade = QTRY(c.prepare(
          "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
      for (int s = 0; s < kSymbols; ++s) {
        for (int t = 0; t < kTradesPerSymbol; ++t) {
          // Three buys of 2 shares are followed by a sell of 3, so a position never drops below
          // zero and grows by 3 every four trades. After 500 trades a symbol holds 375 * 2 - 125 *
          // 3 = 375 shares.
          const bool sell = t % 4 == 3;
          const double shares = sell ? 3 : 2;
          const double price = 20 + s + (t % 50) * 0.5;
          // Dates rise with t inside a symbol, on days 1, 10 and 19 of a month: t = 40 is
          // 2011-02-10, and the last trade, t = 499, is 2023-11-10. The buy recorded in the
          // benchmark below is dated later, so it sorts to the end of the history.
          QTRY(trade.execute({kBroker, fmt::format("{:04}-{:02}-{:02}", 2010 + t / 36, 1 + (t / 3) % 12, 1 + t % 3 * 9),
                              sell ? "sell" : "buy", symbol_name(s), shares, price, 1.0, shares * price}));
        }
      }
      QTRY(c.execute("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
                     "VALUES (?1, '$CASH', 'Uninvested cash', 1000000, 1.0, 1000000, 'cash')",
                     {kBroker}));
      // Runs once the trades are in, on the same connection and in the same transaction, so it can
      // read them before the commit. The bare side only updates holdings, and an UPDATE without a
      // matching row would write nothing.
      for (int s = 0; s < kSymbols; ++s) {
        QTRY(inv::recompute_and_sync(c, kBroker, symbol_name(s), services::cost_basis::CostBasisMethod::kFifo, 0));
      }
      return {};
    });
    if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
    for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
      db_->add_reader(db::open_connection(path_, db::ConnectionRole::kReader, nullptr).value());
    }
    // The bare connections open the same file as the layer, so both sides work on the same data.
    // They also share its single write lock, so each bare transaction has to commit before the
    // next write through the layer.
    sqlite3_open_v2(path_.c_str(), &bare_, db::kWriterOpenFlags, nullptr);
    sqlite3_exec(bare_, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
    // One unmeasured run of the same recalculation that the bare writes end with.
    bench::bare_recalculate(bare_, kBroker, platform::local_today());
    sqlite3_open_v2(path_.c_str(), &bare_reader_, db::kReaderOpenFlags, nullptr);
    sqlite3_exec(bare_reader_, std::string(db::kReaderPragmas).c_str(), nullptr, nullptr, nullptr);
  }

  std::filesystem::path path_;
  std::unique_ptr<db::Database> db_;
  sqlite3* bare_ = nullptr;
  sqlite3* bare_reader_ = nullptr;
};

// A prepared bare statement, stepped to the end with every column read.
class Bare {
 public:
  Bare(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Bare() { sqlite3_finalize(st_); }
  // Parameters count from 1, and returning the object lets the binds be chained. A plain int would
  // fit the int64_t and double overloads equally well and not compile, so callers pass int64_t
  // values or literals such as 50.0.
  Bare& bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); return *this; }
  Bare& bind(int i, double v) { sqlite3_bind_double(st_, i, v); return *this; }
  Bare& bind(int i, const std::string& v) {
    // The text is copied, so the caller's string may change or go away before the statement is
    // stepped.
    sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Steps every row; `on_row` sees each.
  template <class F>
  void run(F&& on_row) {
    while (sqlite3_step(st_) == SQLITE_ROW) on_row(st_);
    // SQLite refuses new bindings on a stepped statement until it is reset, so this is what makes
    // a statement usable again. The bindings themselves are kept. The loop above ends on anything
    // but a row, an error as well as the normal end.
    sqlite3_reset(st_);
  }
  void run() {
    // Reading each column as text makes the bare side fetch the values, and DoNotOptimize keeps
    // the compiler from dropping the reads. A write that returns no rows is carried out by the
    // single step, and this callback is not called.
    run([](sqlite3_stmt* st) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    });
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Trades on the same date are ordered by id, so the order is fixed. read_lots takes the columns by
// position, so the select list and its indexes must change together.
constexpr const char* kLotQuery =
    "SELECT id, date, txn_type, shares, price, fee FROM investment_transactions "
    "WHERE account_id = ?1 AND symbol = ?2 ORDER BY date ASC, id ASC";

// The rows of one lot query: the bare side keeps them as the layer does.
struct BareLot {
  int64_t id;
  std::string date, type;
  double shares, price, fee;
};
// The query must already have its account and symbol bound. Texts are copied into strings because
// SQLite's pointers last only until the next step, and date and txn_type must not be NULL, since a
// string cannot be built from a null pointer.
std::vector<BareLot> read_lots(Bare& q) {
  std::vector<BareLot> lots;
  q.run([&](sqlite3_stmt* st) {
    lots.push_back({sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), sqlite3_column_double(st, 3),
                    sqlite3_column_double(st, 4), sqlite3_column_double(st, 5)});
  });
  return lots;
}

// Takes a recorded trade out again, outside the measured time, so that each side of the buy
// benchmark starts from the same 500 trades. It leaves the holdings row as it is.
void delete_trade(sqlite3* bare, int64_t id) {
  Bare del(bare, "DELETE FROM investment_transactions WHERE id = ?1");
  del.bind(1, id).run();
}

void BM_Investments_RecordBuy(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare();
  const std::string symbol = symbol_name(7);
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    inv::NewInvestmentTransaction input;
    input.account_id = kBroker;
    input.date = "2024-12-30";
    input.txn_type = "buy";
    input.symbol = symbol;
    input.shares = 1;
    input.price = 50;
    auto t0 = Clock::now();
    auto recorded = inv::record_investment_transaction(ledger.db(), input);
    layer_s += seconds_since(t0);
    if (!recorded.ok()) {
      state.SkipWithError(recorded.error().display().c_str());
      break;
    }
    // The layer's trade has to go before the bare side starts, or the bare lot query would read
    // 502 rows where the layer had 501.
    delete_trade(bare, recorded->id);

    auto t1 = Clock::now();
    sqlite3_exec(bare, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    // The statements are prepared inside the measured interval, so the bare time includes
    // compiling their SQL in each iteration.
    Bare ins(bare,
             "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount, "
             "memo, linked_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, NULL)");
    ins.bind(1, kBroker).bind(2, input.date).bind(3, input.txn_type).bind(4, symbol).bind(5, 1.0).bind(6, 50.0)
        .bind(7, 0.0).bind(8, 50.0).run();
    // Read right after the insert, before other statements can change the last rowid; the delete
    // at the end of the iteration needs it.
    const int64_t id = sqlite3_last_insert_rowid(bare);
    Bare lots(bare, kLotQuery);
    lots.bind(1, kBroker).bind(2, symbol);
    const auto history = read_lots(lots);
    double shares = 0;
    // Sells count against the position: with the new buy the 501 rows add up to 375 + 1 = 376
    // shares.
    for (const auto& l : history) shares += l.type == "sell" ? -l.shares : l.shares;
    Bare upd(bare,
             "UPDATE holdings SET shares = ?1, market_value = ?2, cost_basis = ?3, price = ?4, price_as_of = ?5, "
             "updated_at = datetime('now') WHERE account_id = ?6 AND symbol = ?7");
    // The cost is a flat 40 a share and not worked out from the lots, so the bare side pays for
    // reading the history and writing the row but not for matching lots. With 376 shares the
    // market value is 18,800 and the cost 15,040.
    upd.bind(1, shares).bind(2, shares * 50).bind(3, shares * 40).bind(4, 50.0).bind(5, input.date).bind(6, kBroker)
        .bind(7, symbol).run();
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    bench::bare_recalculate(bare, kBroker, platform::local_today());
    bare_s += seconds_since(t1);
    delete_trade(bare, id);
  }
  report(state, layer_s, bare_s);
}

void BM_Investments_SetCostBasisMethod(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare();
  double layer_s = 0, bare_s = 0;
  bool average = false;
  for (auto _ : state) {
    // The method flips in each iteration, starting with average, so from the second call on the
    // layer is given a different method from the one stored before.
    average = !average;
    const std::string method = average ? "average" : "fifo";
    auto t0 = Clock::now();
    auto set = inv::set_cost_basis_method(ledger.db(), kBroker, method);
    layer_s += seconds_since(t0);
    if (!set.ok()) {
      state.SkipWithError(set.error().display().c_str());
      break;
    }

    auto t1 = Clock::now();
    sqlite3_exec(bare, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    Bare type(bare, "SELECT account_type FROM accounts WHERE id = ?1");
    // The result is read and dropped; the query is there for its cost.
    type.bind(1, kBroker).run();
    Bare store(bare, "UPDATE accounts SET cost_basis_method = ?1 WHERE id = ?2");
    store.bind(1, method).bind(2, kBroker).run();
    std::vector<std::string> symbols;
    // The symbols are collected first, and the loop then reuses three prepared statements for the
    // 40 of them.
    Bare distinct(bare, "SELECT DISTINCT symbol FROM investment_transactions WHERE account_id = ?1");
    distinct.bind(1, kBroker).run(
        [&](sqlite3_stmt* st) { symbols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))); });
    Bare row(bare,
             "SELECT id, shares, price, market_value, remote_holding_id, source, price_as_of FROM holdings "
             "WHERE account_id = ?1 AND symbol = ?2");
    Bare lots(bare, kLotQuery);
    Bare upd(bare,
             "UPDATE holdings SET shares = ?1, market_value = ?2, cost_basis = ?3, price = ?4, price_as_of = ?5, "
             "updated_at = datetime('now') WHERE account_id = ?6 AND symbol = ?7");
    for (const std::string& symbol : symbols) {
      row.bind(1, kBroker).bind(2, symbol).run();
      lots.bind(1, kBroker).bind(2, symbol);
      const auto history = read_lots(lots);
      double shares = 0, cost = 0;
      for (const auto& l : history) {
        shares += l.type == "sell" ? -l.shares : l.shares;
        // This adds sells as well as buys and does not depend on the method, so it is a figure to
        // write and not a real cost basis. The first four trades of SYM00 add 40 + 41 + 42 + 64.5
        // = 187.5.
        cost += l.shares * l.price;
      }
      // history.back() needs at least one trade, which holds because the symbols come from the
      // same table within this transaction. For SYM00 the last price is 20 + 49 * 0.5 = 44.5, so
      // 375 shares are worth 16,687.5.
      upd.bind(1, shares).bind(2, shares * history.back().price).bind(3, cost).bind(4, history.back().price)
          .bind(5, history.back().date).bind(6, kBroker).bind(7, symbol).run();
    }
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    bench::bare_recalculate(bare, kBroker, platform::local_today());
    bare_s += seconds_since(t1);
  }
  // Leave the engine's figures behind for the other benchmarks.
  (void)inv::set_cost_basis_method(ledger.db(), kBroker, "fifo");
  report(state, layer_s, bare_s);
}

// The position's statements as the command runs them: the account's type,
// its cost-basis method, the holding's value, then the lots.
void BM_Investments_PositionDetail(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3* bare = ledger.bare_reader();
  const std::string symbol = symbol_name(21);
  // These statements are prepared once, before the loop, so the bare side pays only for binding,
  // stepping and reading. They use the reader connection, as this benchmark writes nothing.
  Bare type(bare, "SELECT account_type FROM accounts WHERE id = ?1");
  Bare method(bare, "SELECT cost_basis_method FROM accounts WHERE id = ?1");
  Bare value(bare, "SELECT market_value FROM holdings WHERE account_id = ?1 AND symbol = ?2");
  Bare lots(bare, kLotQuery);
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto detail = inv::get_position_detail(ledger.db(), kBroker, symbol);
    layer_s += seconds_since(t0);
    if (!detail.ok()) {
      state.SkipWithError(detail.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(detail);

    auto t1 = Clock::now();
    type.bind(1, kBroker).run();
    method.bind(1, kBroker).run();
    value.bind(1, kBroker).bind(2, symbol).run();
    lots.bind(1, kBroker).bind(2, symbol);
    // The rows are collected into a vector, and the result is kept alive so that the compiler
    // cannot drop the work.
    benchmark::DoNotOptimize(read_lots(lots));
    bare_s += seconds_since(t1);
  }
  report(state, layer_s, bare_s);
}

}  // namespace

// The iteration counts are fixed. The two writing benchmarks come first and share the ledger with
// the read, which uses another symbol, SYM21, than the recorded buys.
BENCHMARK(BM_Investments_RecordBuy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Investments_SetCostBasisMethod)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Investments_PositionDetail)->Unit(benchmark::kMillisecond)->Iterations(5000);
