// The budget commands on the generated 200,000-row ledger
// (bench/support/report_ledger.h), laid to end with the month before the
// current one so the lookbacks from today see full months, with budgets of
// 60 expense categories over its last 120 months:
//   budget_vs_actuals over those 120 months and over the last one;
//   auto_fill_budgets of the current month (no budgets; the filled ones
//   removed before every run of either side) with lookback 12;
//   category_spending_averages with lookback 12;
// each beside its statements run bare on a plain connection in the same run.
// Each reports the medians of both sides and the ratio layer / bare against
// its target, at most 1.5.
#include <benchmark/benchmark.h>
#include <date/date.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "db/lazy_database.h"
#include "error/result.h"
#include "platform/calendar.h"
#include "services/planning/budgets/budget_sql.h"
#include "services/planning/budgets/budgets.h"
#include "services/planning/budgets/months.h"
#include "support/bare_query.h"
#include "support/report_ledger.h"

namespace {

using namespace quillora;
using bench::BareQuery;
using bench::compare;
using bench::keep;
namespace bg = services::budgets;

constexpr double kTarget = 1.5;
constexpr int kLookback = 12;
constexpr int kBudgeted = 60;  // expense categories with a budget in every month

std::string this_month() { return bg::current_month(); }

// The rows end on the last day of the month before the current one.
date::sys_days first_day() {
  const auto today = *platform::parse_ymd(platform::local_today());
  return bench::report_first_day_ending(date::sys_days{today.year() / today.month() / 1} - date::days{1});
}

Result<void> add_budgets(db::Connection& c) {
  const std::vector<int64_t> leaves = QTRY(c.query_map(
      "SELECT id FROM categories WHERE parent_id IS NOT NULL ORDER BY id", {},
      [](const db::Row& r) { return r.get<int64_t>(0); }));
  db::Statement budget = QTRY(c.prepare("INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)"));
  for (const std::string& month : bg::previous_months(this_month(), static_cast<int>(bg::kMaxMonths))) {
    for (size_t i = 0; i < kBudgeted; ++i) {
      QTRY(budget.execute({leaves[i * 2], month, 40.0 + 5.0 * static_cast<double>(i % 20)}));
    }
  }
  return {};
}

bench::ReportLedger& ledger() {
  static bench::ReportLedger* l = bench::open_report_ledger("quillora-budgets-bench.db", first_day(), add_budgets);
  return *l;
}

// A writer connection beside the ledger's own, for the bare writes and the resets.
sqlite3* bare_writer(const bench::ReportLedger& l) {
  static sqlite3* db = [&] {
    sqlite3* h = nullptr;
    sqlite3_open_v2(l.path.c_str(), &h, db::kWriterOpenFlags, nullptr);
    sqlite3_exec(h, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
    return h;
  }();
  return db;
}

const std::string kCategories = "SELECT id, name, parent_id, category_type FROM categories WHERE is_active = 1";
const std::string kGridBudgets = "SELECT category_id, month, amount FROM budgets WHERE month >= ?1 AND month <= ?2";

void run_grid(benchmark::State& state, int months) {
  bench::ReportLedger& l = ledger();
  const std::vector<std::string> periods = bg::previous_months(this_month(), months);
  const std::string& from = periods.front();
  const std::string& to = periods.back();
  BareQuery categories(l.bare, kCategories);
  BareQuery budgets(l.bare, kGridBudgets);
  BareQuery actuals(l.bare, bg::grid_actuals_sql());
  const std::string start = from + "-01";
  const std::string end = bg::month_last_day(to);
  compare(
      state, kTarget,
      [&] { benchmark::DoNotOptimize(categories.run({}) + budgets.run({from, to}) + actuals.run({start, end})); },
      [&] {
        auto grid = bg::budget_vs_actuals(*l.db, from, to);
        if (grid.ok() && grid->periods.size() != static_cast<size_t>(months)) state.SkipWithError("periods");
        keep(state, grid);
      },
      bench::Summary::kMedian);
}
void BM_BudgetVsActuals120(benchmark::State& state) { run_grid(state, 120); }
void BM_BudgetVsActuals1(benchmark::State& state) { run_grid(state, 1); }

// The window of the lookback months before `month`, as the service takes it.
struct Window {
  std::string start, end;
  double months;
};
Window window_before(const std::string& month) {
  const std::vector<std::string> months = bg::previous_months(month, kLookback);
  return {months.front() + "-01", bg::month_last_day(months.back()), static_cast<double>(months.size())};
}

void BM_AutoFillBudgets(benchmark::State& state) {
  bench::ReportLedger& l = ledger();
  sqlite3* db = bare_writer(l);
  const std::string target = this_month();
  const Window w = window_before(target);
  sqlite3_stmt* totals = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, bg::spending_totals_sql(false).c_str(), -1, &totals, nullptr);
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM budgets WHERE category_id = ?1 AND month = ?2", -1, &count, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)", -1, &insert,
                     nullptr);
  sqlite3_stmt* reset = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM budgets WHERE month = ?1", -1, &reset, nullptr);
  sqlite3_bind_text(reset, 1, target.c_str(), -1, SQLITE_TRANSIENT);
  int64_t bare_count = 0;
  // The totals, then per category the existing-budget check and the insert,
  // each in its own autocommit as the service runs them.
  const auto bare = [&] {
    bare_count = 0;
    sqlite3_bind_text(totals, 1, w.start.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(totals, 2, w.end.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<int64_t, double>> rows;
    while (sqlite3_step(totals) == SQLITE_ROW) {
      rows.emplace_back(sqlite3_column_int64(totals, 0), sqlite3_column_double(totals, 1));
    }
    sqlite3_reset(totals);
    for (const auto& [category, total] : rows) {
      const double avg = std::round(total / w.months * 100) / 100;
      if (avg < 0.01) continue;
      sqlite3_bind_int64(count, 1, category);
      sqlite3_bind_text(count, 2, target.c_str(), -1, SQLITE_TRANSIENT);
      const bool exists = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) > 0;
      sqlite3_reset(count);
      if (exists) continue;
      sqlite3_bind_int64(insert, 1, category);
      sqlite3_bind_text(insert, 2, target.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, avg);
      if (sqlite3_step(insert) == SQLITE_DONE) ++bare_count;
      sqlite3_reset(insert);
    }
  };
  int64_t layer_count = 0;
  compare(
      state, kTarget, bare,
      [&] {
        auto filled = bg::auto_fill_budgets(db::LazyDatabase::of(*l.db), target, kLookback);
        if (filled.ok()) layer_count = *filled;
        keep(state, filled);
      },
      bench::Summary::kMedian,
      [&] {
        sqlite3_step(reset);
        sqlite3_reset(reset);
      });
  if (layer_count == 0 || layer_count != bare_count) state.SkipWithError("the two sides filled apart");
  state.counters["filled"] = static_cast<double>(layer_count);
  sqlite3_step(reset);
  sqlite3_finalize(reset);
  sqlite3_finalize(totals);
  sqlite3_finalize(count);
  sqlite3_finalize(insert);
}

void BM_CategorySpendingAverages(benchmark::State& state) {
  bench::ReportLedger& l = ledger();
  const Window w = window_before(this_month());
  BareQuery totals(l.bare, bg::spending_totals_sql(true));
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(totals.run({w.start, w.end})); },
      [&] {
        auto averages = bg::category_spending_averages(*l.db, kLookback);
        if (averages.ok() && averages->empty()) state.SkipWithError("no averages");
        keep(state, averages);
      },
      bench::Summary::kMedian);
}

BENCHMARK(BM_BudgetVsActuals120)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BudgetVsActuals1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AutoFillBudgets)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CategorySpendingAverages)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
