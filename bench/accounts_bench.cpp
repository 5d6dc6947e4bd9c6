// The account reads and recalculations against the equivalent bare SQL, in
// the same run, on one ledger of 200,000 register rows in 12 accounts:
//   list_accounts, get_account, one recalculate_account after a row dated
//   today lands in the largest account, the unlock's stale-account check
//   with the recalculation of the one lagging account, and the fallback
//   recalculation of every account.
// Each benchmark times the layer per iteration and the bare SQL beside it and
// reports the ratio layer time / bare time against its target, at most 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/register/accounts/account.h"
#include "services/register/accounts/local_date.h"
#include "services/register/accounts/recalculate.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "state/app_state.h"
#include "support/bare_recalculate.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.5;
constexpr int kAccounts = 12;
constexpr int kRows = 200000;
// The remaining 110,000 rows are dealt out evenly over accounts 2 to 12, 10,000 each, so account 1
// is nine times the size of any other.
constexpr int kLargestRows = 90000;  // account 1; the rest share the remainder

// Filled by position in bare_row. Its strings own their bytes, because the text pointers SQLite
// hands out stop being valid once the statement steps or resets.
struct BareAccount {
  int64_t id;
  std::string name, type;
  std::optional<std::string> institution, masked;
  double current, through;
  std::optional<double> credit_limit;
  bool active, auto_add;
  int32_t sort_order;
  std::optional<int64_t> group_id;
  std::string created_at, updated_at;
};

// The NULL test comes before the text read: SQLite returns a null pointer for a NULL column, and
// building a std::string from that is undefined.
std::optional<std::string> opt_text(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
}

// Expects a statement standing on a row whose columns come in the order of kAccountColumns, since
// indices 0 to 13 are fixed here. Reordering that list means reordering these reads.
BareAccount bare_row(sqlite3_stmt* st) {
  BareAccount a;
  a.id = sqlite3_column_int64(st, 0);
  // Name, type and the two timestamps are read without a NULL test, so they depend on those
  // columns holding text.
  a.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  a.type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
  a.institution = opt_text(st, 3);
  a.masked = opt_text(st, 4);
  a.current = sqlite3_column_double(st, 5);
  a.through = sqlite3_column_double(st, 6);
  // sqlite3_column_double yields 0.0 for NULL, so the type is tested to keep an absent limit apart
  // from a limit of zero.
  if (sqlite3_column_type(st, 7) != SQLITE_NULL) a.credit_limit = sqlite3_column_double(st, 7);
  a.active = sqlite3_column_int64(st, 8) != 0;
  a.auto_add = sqlite3_column_int64(st, 9) != 0;
  a.sort_order = static_cast<int32_t>(sqlite3_column_int64(st, 10));
  if (sqlite3_column_type(st, 11) != SQLITE_NULL) a.group_id = sqlite3_column_int64(st, 11);
  a.created_at = reinterpret_cast<const char*>(sqlite3_column_text(st, 12));
  a.updated_at = reinterpret_cast<const char*>(sqlite3_column_text(st, 13));
  return a;
}

// The shared ledger, built once: the layer reaches it through an AppState,
// the bare SQL through two raw handles of its own (a reader and a writer).
class BenchLedger {
 public:
  static BenchLedger& get() {
    // Built on the first call, which each benchmark makes before its timed loop. All benchmarks
    // share this ledger, so rows added by one are still there for the next.
    static BenchLedger ledger;
    return ledger;
  }

  state::AppState& state() { return state_; }
  const db::Database& db() { return *db_; }
  sqlite3* bare_reader() { return bare_reader_; }
  sqlite3* bare_writer() { return bare_writer_; }

  // Inserts through the bare writer without recalculating, which leaves the account's stored
  // balances behind its rows. Whoever calls this must recalculate the account before a later check
  // expects it to be settled.
  void add_row_today(int64_t account_id) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(bare_writer_,
                       "INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, 'Today', 1.25)", -1,
                       &st, nullptr);
    const std::string today = services::accounts::local_today();
    sqlite3_bind_int64(st, 1, account_id);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the date text.
    sqlite3_bind_text(st, 2, today.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }

 private:
  BenchLedger() {
    const auto path = bench::fresh_bench_ledger_path("quillora-accounts-bench");
    auto database = bench::filled_bench_ledger(path, fill);
    // Taken before the move below, which empties the local pointer. The object itself lives on in
    // state_.
    db_ = database.get();
    state_.install_database(std::move(database));
    // The install's read-ahead of the readers would share the machine with
    // the first timed runs.
    state_.wait_for_reader_warmer();
    // Brings every account's balances up to date once, so that a later stale check finds just the
    // account that was given a new row.
    services::accounts::recalculate_all_accounts(*db_);
    bare_reader_ = bench::open_bare(path, db::ConnectionRole::kReader);
    bare_writer_ = bench::open_bare(path, db::ConnectionRole::kWriter);
  }

  static Result<void> fill(db::Connection& c) {
    for (int a = 1; a <= kAccounts; ++a) {
      // Because 7 and 12 share no factor, (a * 7) % 12 gives each account a different sort_order
      // from 0 to 11, out of insertion order: account 1 gets 7, account 2 gets 2, account 12 gets
      // 0. Accounts 4, 8 and 12 are savings.
      QTRY(c.execute("INSERT INTO accounts (name, account_type, sort_order) VALUES (?1, ?2, ?3)",
                     {"Account " + std::to_string(a), a % 4 == 0 ? "savings" : "checking", (a * 7) % kAccounts}));
    }
    db::Statement insert = QTRY(c.prepare(
        "INSERT INTO transactions (account_id, date, payee, amount, status) VALUES (?1, ?2, ?3, ?4, 'cleared')"));
    for (int i = 0; i < kRows; ++i) {
      // Row 90,000 goes to account 2, row 90,010 to account 12, and row 90,011 starts again at
      // account 2. This relies on the accounts having received ids 1 to 12 in insertion order.
      int64_t account = i < kLargestRows ? 1 : 2 + (i - kLargestRows) % (kAccounts - 1);
      char date[16];
      // Years run from 2018 to 2024, and days stop at 28 so that each date exists in every month.
      // Row 100 becomes 2020-05-17.
      std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 18 + i % 7, 1 + i % 12, 1 + i % 28);
      // The i % 100 is subtracted from either base amount: row 0 is 250.00, row 1 is -13.34 and
      // row 99 is 151.00. Every third row is therefore positive and the others negative.
      QTRY(insert.execute({account, std::string(date), "Payee " + std::to_string(i % 300),
                           (i % 3 == 0 ? 250.0 : -12.34) - i % 100}));
    }
    return {};
  }

  state::AppState state_;
  // Not owned: it points into the database that state_ holds.
  const db::Database* db_ = nullptr;
  sqlite3* bare_reader_ = nullptr;
  sqlite3* bare_writer_ = nullptr;
};

// Every case reports in µs, the quick reads' scale.
void report(benchmark::State& state, double layer_s, double bare_s) {
  bench::report_sums(state, layer_s, bare_s, kTarget, benchmark::kMicrosecond);
}

void BM_Accounts_ListAccounts(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3_stmt* st = nullptr;
  // Uses the layer's own column list, so both sides fetch the same columns and bare_row's
  // positions fit.
  const std::string sql = "SELECT " + std::string(services::accounts::kAccountColumns) +
                          " FROM accounts ORDER BY sort_order ASC, name ASC";
  // Prepared once outside the loop, so the bare time covers stepping and copying but not compiling
  // the SQL.
  sqlite3_prepare_v2(ledger.bare_reader(), sql.c_str(), -1, &st, nullptr);
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Goes through the AppState, so the cost of reaching the database counts as layer time.
    auto all = state::with_db(ledger.state(), [](const db::Database& db) { return services::accounts::list_accounts(db); });
    layer_s += bench::seconds_since(t0);
    // SkipWithError marks the run as failed but does not leave the loop body, so the bare half of
    // this iteration still runs.
    if (!all.ok() || all->size() != kAccounts) state.SkipWithError("list_accounts failed");
    benchmark::DoNotOptimize(all);

    auto t1 = Clock::now();
    std::vector<BareAccount> bare;
    while (sqlite3_step(st) == SQLITE_ROW) bare.push_back(bare_row(st));
    // Rewinds the statement for the next iteration and ends its read, so the reader does not hold
    // on to an old snapshot.
    sqlite3_reset(st);
    bare_s += bench::seconds_since(t1);
    benchmark::DoNotOptimize(bare);
  }
  sqlite3_finalize(st);
  report(state, layer_s, bare_s);
}

void BM_Accounts_GetAccount(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT " + std::string(services::accounts::kAccountColumns) + " FROM accounts WHERE id = ?1";
  sqlite3_prepare_v2(ledger.bare_reader(), sql.c_str(), -1, &st, nullptr);
  double layer_s = 0, bare_s = 0;
  int64_t id = 0;
  for (auto _ : state) {
    // Steps through ids 1 to 12 and wraps: 0 gives 1, 11 gives 12, 12 gives 1 again.
    id = 1 + (id % kAccounts);
    auto t0 = Clock::now();
    auto a = state::with_db(ledger.state(), [&](const db::Database& db) { return services::accounts::get_account(db, id); });
    layer_s += bench::seconds_since(t0);
    if (!a.ok()) state.SkipWithError("get_account failed");
    benchmark::DoNotOptimize(a);

    auto t1 = Clock::now();
    // Binding needs a statement that has been reset, which the end of the previous iteration saw
    // to. The new id replaces the old binding.
    sqlite3_bind_int64(st, 1, id);
    std::optional<BareAccount> bare;
    if (sqlite3_step(st) == SQLITE_ROW) bare = bare_row(st);
    sqlite3_reset(st);
    bare_s += bench::seconds_since(t1);
    benchmark::DoNotOptimize(bare);
  }
  sqlite3_finalize(st);
  report(state, layer_s, bare_s);
}

void BM_Accounts_RecalculateAfterTodayRow(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    // Added before the clock starts, so the insert is not part of the measured time.
    ledger.add_row_today(1);
    auto t0 = Clock::now();
    auto r = services::accounts::recalculate(ledger.db(), 1);
    layer_s += bench::seconds_since(t0);
    if (!r.ok()) state.SkipWithError("recalculate_account failed");

    // The layer's call has already settled the first row, so the bare side gets a new one to face
    // the same work. Account 1 grows by two rows per iteration, 40 over the 20 registered, which
    // hardly changes its 90,000.
    ledger.add_row_today(1);
    auto t1 = Clock::now();
    // Today's date is worked out inside the timed span because the layer's call takes no date
    // either.
    bench::bare_recalculate(ledger.bare_writer(), 1, services::accounts::local_today());
    bare_s += bench::seconds_since(t1);
  }
  report(state, layer_s, bare_s);
}

// The stale-account check as plain engine calls: one read of every counted
// row, sorted into register order per account, each account's running and
// through-today sums against its stored balances and its rows' stored
// balances, its type read for the holdings rule.
std::vector<int64_t> bare_stale_accounts(sqlite3* db, const std::string& today) {
  struct Counted {
    int64_t account_id, id;
    double amount;
    std::string date;
    // Keeps a NULL balance_after apart from a stored zero, which sqlite3_column_double would
    // report alike.
    bool has_stored;
    double stored;
  };
  std::vector<Counted> rows;
  // One transaction spans the row read and the account reads, so balances are compared with rows
  // from the same snapshot.
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT account_id, id, amount, date, balance_after FROM transactions WHERE NOT (source = "
                     "'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)",
                     -1, &sel, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(sel, 0), sqlite3_column_int64(sel, 1), sqlite3_column_double(sel, 2),
                    reinterpret_cast<const char*>(sqlite3_column_text(sel, 3)),
                    sqlite3_column_type(sel, 4) != SQLITE_NULL, sqlite3_column_double(sel, 4)});
  }
  sqlite3_finalize(sel);
  // Within an account the order is date, then non-negative amounts before negative, then id. On
  // one day +100 with id 9 precedes -40 with id 3. Dates are year-first text, so comparing strings
  // compares days. Unique ids leave no ties, so the unstable sort still gives one definite order.
  std::sort(rows.begin(), rows.end(), [](const Counted& a, const Counted& b) {
    if (a.account_id != b.account_id) return a.account_id < b.account_id;
    if (const int c = a.date.compare(b.date); c != 0) return c < 0;
    if ((a.amount < 0) != (b.amount < 0)) return !(a.amount < 0);
    return a.id < b.id;
  });
  sqlite3_stmt* acc = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, current_balance, balance_through_today FROM accounts ORDER BY id", -1, &acc,
                     nullptr);
  sqlite3_stmt* typ = nullptr;
  sqlite3_prepare_v2(db, "SELECT account_type = 'investment' FROM accounts WHERE id = ?1", -1, &typ, nullptr);
  std::vector<int64_t> stale;
  // A single cursor over the sorted rows. It can move forward only because the accounts query is
  // ordered by id too. Dropping either ordering would make accounts miss their rows.
  size_t next = 0;
  while (sqlite3_step(acc) == SQLITE_ROW) {
    const int64_t account_id = sqlite3_column_int64(acc, 0);
    while (next < rows.size() && rows[next].account_id < account_id) ++next;
    double running = 0, through = 0;
    bool agree = true;
    for (; next < rows.size() && rows[next].account_id == account_id; ++next) {
      running += rows[next].amount;
      // Dates ascend, so this ends up as the running sum at the last row not after today. With 100
      // yesterday, -30 today and 50 tomorrow, through is 70 and running is 120.
      if (rows[next].date <= today) through = running;
      // The comparison is exact, so the additions must happen in register order to reproduce the
      // stored doubles. A mismatch does not stop the loop, because the cursor still has to pass
      // the rest of the account's rows.
      if (!rows[next].has_stored || rows[next].stored != running) agree = false;
    }
    sqlite3_bind_int64(typ, 1, account_id);
    sqlite3_step(typ);
    // The type does not influence the result here; the read is kept so that its cost is counted.
    benchmark::DoNotOptimize(sqlite3_column_int64(typ, 0));
    sqlite3_reset(typ);
    // An account without counted rows has both sums at 0, and so agrees only if both its stored
    // balances read as 0.
    if (!agree || sqlite3_column_double(acc, 1) != running || sqlite3_column_double(acc, 2) != through) {
      stale.push_back(account_id);
    }
  }
  sqlite3_finalize(acc);
  sqlite3_finalize(typ);
  // Ends the snapshot, letting the next iteration's check see what the writer has committed since.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return stale;
}

// What an unlock does with balances: the read-only stale check on a reader,
// then a recalculation of the lagging accounts only. Before each side a row
// dated today lands in another account, so one account lags.
void BM_Accounts_RecalculateAllAtUnlock(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  double layer_s = 0, bare_s = 0;
  int64_t lagging = 1;
  for (auto _ : state) {
    // Picks from accounts 2 to 12 and never account 1. Starting from 1 the picks run 3, 5, 7, 9,
    // 11, 2, 4, 6, 8, 10, 12, so the ten picks of five iterations are all different accounts.
    lagging = 2 + lagging % (kAccounts - 1);
    ledger.add_row_today(lagging);
    auto t0 = Clock::now();
    auto stale = db::with_conn(ledger.db(), [](db::Connection& c) { return services::accounts::stale_accounts(c); });
    // The result is dropped, but an account left unsettled here would turn up as an extra entry in
    // the bare check below and fail the comparison there.
    if (stale.ok()) (void)services::accounts::recalculate_accounts(ledger.db(), *stale);
    layer_s += bench::seconds_since(t0);
    // Demands exactly the one account just touched, which holds only if everything before this
    // iteration was left settled.
    if (!stale.ok() || *stale != std::vector<int64_t>{lagging}) state.SkipWithError("stale check failed");

    lagging = 2 + lagging % (kAccounts - 1);
    ledger.add_row_today(lagging);
    auto t1 = Clock::now();
    const std::string today = services::accounts::local_today();
    // The check reads through the reader handle while the repairs go through the writer, and both
    // use the same date.
    const std::vector<int64_t> bare = bare_stale_accounts(ledger.bare_reader(), today);
    for (int64_t id : bare) bench::bare_recalculate(ledger.bare_writer(), id, today);
    bare_s += bench::seconds_since(t1);
    if (bare != std::vector<int64_t>{lagging}) state.SkipWithError("bare stale check failed");
  }
  report(state, layer_s, bare_s);
}

// The unlock's fallback when the rows could not be judged: every account
// recalculated.
void BM_Accounts_RecalculateAllFallback(benchmark::State& state) {
  auto& ledger = BenchLedger::get();
  double layer_s = 0, bare_s = 0;
  // No rows are added here, so both sides sweep every account whether or not it lags.
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto sweep = services::accounts::recalculate_all_accounts(ledger.db());
    layer_s += bench::seconds_since(t0);
    if (sweep.failed != 0 || sweep.accounts != kAccounts) state.SkipWithError("sweep failed");

    auto t1 = Clock::now();
    const std::string today = services::accounts::local_today();
    // Counts through ids directly, relying on the fill having numbered the accounts 1 to 12
    // without gaps.
    for (int64_t id = 1; id <= kAccounts; ++id) bench::bare_recalculate(ledger.bare_writer(), id, today);
    bare_s += bench::seconds_since(t1);
  }
  report(state, layer_s, bare_s);
}

}  // namespace

BENCHMARK(BM_Accounts_ListAccounts)->Iterations(20000);
BENCHMARK(BM_Accounts_GetAccount)->Iterations(20000);
// The fixed iteration count also bounds how many rows the benchmark adds to the shared ledger.
BENCHMARK(BM_Accounts_RecalculateAfterTodayRow)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Accounts_RecalculateAllAtUnlock)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Accounts_RecalculateAllFallback)->Unit(benchmark::kMillisecond)->Iterations(5);
