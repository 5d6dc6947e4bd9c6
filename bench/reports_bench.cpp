// The reports on the generated 200,000-row ledger
// (bench/support/report_ledger.h), each measured beside the same statements
// as bare SQL on a plain sqlite3 connection in the same run. Each benchmark
// reports the ratio layer / bare against its target, at most 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/lazy_database.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/cash_flow.h"
#include "services/reports/reports/income_expense.h"
#include "services/reports/reports/investment_report.h"
#include "services/reports/reports/month_in_review.h"
#include "services/reports/reports/net_worth.h"
#include "services/reports/reports/spending.h"
#include "services/reports/reports/transaction_lists.h"
#include "support/bare_query.h"
#include "support/report_ledger.h"

namespace {

using namespace quillora;
namespace rp = services::reports;

using bench::BareParam;
using bench::BareQuery;
using bench::compare;
using bench::keep;
using BenchLedger = bench::ReportLedger;

// Times report calls against hand-run SQL that does the same reads. A typical benchmark takes the
// shared ledger, prepares its bare statements once on `l.bare`, and hands compare() two lambdas:
// one steps the bare statements to the end, the other calls the service on `l.db` and passes the
// result to keep(), which fails the benchmark on an error. Some bare SQL comes from the service's
// own `*_sql()` functions and follows it by itself; the rest is written out here and has to be
// kept in step by hand, or the ratio compares different work. Row counts are added up only to give
// the optimizer a result it can't drop.
constexpr double kTarget = 1.5;
constexpr int64_t kInvestmentAccount = bench::kReportInvestmentAccount;
constexpr int64_t kTopCategory = 1;  // the first top-level category generated

// The function-local static opens the ledger on the first call, and later calls return the same
// object, so the benchmarks share one database and its page caches. Nothing here deletes it; it
// lives until the process ends.
BenchLedger& ledger() {
  static BenchLedger* l = bench::open_report_ledger("quillora-reports-bench.db", bench::kReportFirstDay);
  return *l;
}

// Dates are ISO text, so comparing them as strings also orders them by time. The two ranges set
// the load: one year for the category reports, twenty years (240 months) for the trend and grid
// reports.
const std::string kYearFrom = "2020-01-01";
const std::string kYearTo = "2020-12-31";
const std::string kAllFrom = "2006-01-01";
const std::string kAllTo = "2025-12-31";

void BM_SpendingByCategory(benchmark::State& state) {
  BenchLedger& l = ledger();
  // The `false` form is run with just the two dates bound, beside a layer call given std::nullopt
  // as its last argument. Changing one side's filter means changing the other's too.
  BareQuery bare(l.bare, rp::spending_by_category_sql(false));
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({kYearFrom, kYearTo})); },
      [&] { keep(state, rp::spending_by_category(*l.db, kYearFrom, kYearTo, std::nullopt)); });
}

void BM_SpendingByCategoryGrouped(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery leaves(l.bare, rp::spending_by_category_sql(false));
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  // The bare side only reads the leaf rows and the category list. Whatever the layer does to
  // combine them into groups has no bare counterpart, so it shows up in the ratio.
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(leaves.run({kYearFrom, kYearTo}) + categories.run({})); },
      [&] { keep(state, rp::spending_by_category_grouped(*l.db, kYearFrom, kYearTo, std::nullopt)); });
}

void BM_TaxReport(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, rp::tax_report_sql());
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({kYearFrom, kYearTo})); },
      [&] { keep(state, rp::tax_report(*l.db, kYearFrom, kYearTo)); });
}

void BM_CashFlowGrid(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  BareQuery grid(l.bare, rp::cash_flow_sql(false));
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(categories.run({}) + grid.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::cash_flow_grid(*l.db, kAllFrom, kAllTo, std::nullopt)); });
}

void BM_IncomeVsExpense(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, rp::income_vs_expense_sql(false));
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::income_vs_expense(*l.db, kAllFrom, kAllTo, std::nullopt)); });
}

// The trend's statement and the snapshot's, as the service runs them.
const std::string kBareTrend = R"sql(
WITH RECURSIVE bounds(first_end, capped_end) AS (
  SELECT CASE WHEN strftime('%m', ?1) = '12' THEN strftime('%Y', ?1) || '-12-31'
              ELSE date(?1, 'start of month', '+1 month', '-1 day') END,
         date(?2, 'start of month', '-1199 months', '+1 month', '-1 day')
),
months(d) AS (
  SELECT CASE WHEN capped_end > first_end THEN capped_end ELSE first_end END FROM bounds
  UNION ALL
  SELECT CASE WHEN substr(d, 6, 2) = '11' THEN substr(d, 1, 4) || '-12-31'
              ELSE date(d, 'start of month', '+2 months', '-1 day') END
  FROM months WHERE d < date(?2)
),
last_bal AS (
  SELECT m.d AS month_end,
         CASE WHEN a.account_type = 'investment' AND m.d >= date('now', 'localtime')
                   AND EXISTS (SELECT 1 FROM holdings h WHERE h.account_id = a.id)
              THEN (SELECT COALESCE(SUM(h.market_value), 0) FROM holdings h WHERE h.account_id = a.id)
              ELSE (SELECT t.balance_after FROM transactions t
                    WHERE t.account_id = a.id AND t.date <= m.d AND t.balance_after IS NOT NULL
                    ORDER BY t.date DESC, (t.amount < 0) DESC, t.id DESC LIMIT 1)
         END AS bal
  FROM accounts a CROSS JOIN months m
)
SELECT month_end,
       SUM(CASE WHEN bal > 0 THEN bal ELSE 0 END) AS assets,
       SUM(CASE WHEN bal < 0 THEN -bal ELSE 0 END) AS liabilities
FROM last_bal
GROUP BY month_end
ORDER BY month_end ASC
)sql";
// The EXISTS test separates an investment account without holdings, which falls back to its stored
// balance, from one whose holdings add up to 0, which stays 0. Only active accounts are listed
// here, whereas the trend above takes accounts without looking at `is_active`.
const std::string kBareAccounts = R"sql(
SELECT a.id, a.name, a.account_type,
       CASE WHEN a.account_type = 'investment' AND EXISTS (SELECT 1 FROM holdings h WHERE h.account_id = a.id)
            THEN (SELECT COALESCE(SUM(h.market_value), 0) FROM holdings h WHERE h.account_id = a.id)
            ELSE a.balance_through_today
       END AS value
FROM accounts a
WHERE a.is_active = 1
ORDER BY a.sort_order ASC, a.id ASC
)sql";

// The trend makes one row per month end. For 2006-01-01 to 2025-12-31 the first is 2006-01-31; the
// 1200-month cap would start at 1926-01-31, so the later date wins, and the recursion stops at
// 2025-12-31 after 240 rows. Each account's balance is its last non-null `balance_after` up to
// that day; within one day, negative amounts sort as the latest. An account with no such row gives
// NULL, which adds 0 to both sums. Holdings count only for month ends from today on, so the run
// date decides whether that branch is taken.
void BM_NetWorthOverTime(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, kBareTrend);
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::net_worth_over_time(*l.db, kAllFrom, kAllTo)); });
}

void BM_NetWorthSummary(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery trend(l.bare, kBareTrend);
  BareQuery accounts(l.bare, kBareAccounts);
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(trend.run({kAllFrom, kAllTo}) + accounts.run({})); },
      [&] { keep(state, rp::net_worth_summary(*l.db, kAllFrom, kAllTo)); });
}

// The month's spending, the categories, six prior months for each of five
// top categories, then the four totals statements.
void BM_MonthInReview(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery spending(l.bare, rp::spending_by_category_sql(false));
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  BareQuery totals(l.bare, rp::month_leaf_totals_sql());
  // In SQLite, CROSS JOIN fixes the join order: transactions form the outer loop and accounts are
  // looked up for each one. The three statements below share this text and the filter, and the
  // trailing spaces keep the joined pieces apart.
  const std::string rows =
      "FROM transactions t CROSS JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment' ";
  // A row counts as a transfer if either the linked id or the account name is set, and both kinds
  // are left out. Imported rows that carry a bank id and are still uncleared are left out too.
  const std::string where =
      "WHERE t.date BETWEEN ?1 AND ?2 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL "
      "AND NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) ";
  // This is a signed net over income and spending, while the recurring sum below negates outflows
  // to give a positive figure. COALESCE turns the NULL sum of an empty month into 0.
  BareQuery prior(l.bare, "SELECT COALESCE(SUM(t.amount), 0) " + rows + where);
  BareQuery recurring(l.bare, "SELECT COALESCE(SUM(-t.amount), 0) " + rows + where +
                                  "AND t.amount < 0 AND (t.recurring_bill_id IS NOT NULL OR t.source = 'recurring')");
  // Ranking by ABS lets a large deposit take one of the five places as well as a large payment.
  // The LEFT JOIN keeps uncategorised rows, and a split transaction shows a marker instead of a
  // single category.
  BareQuery top(l.bare,
                "SELECT t.id, t.date, t.payee, a.name AS account_name, CASE WHEN EXISTS (SELECT 1 FROM "
                "transaction_splits s WHERE s.transaction_id = t.id) THEN '--SPLIT--' ELSE c.name END AS "
                "category_name, t.amount " +
                    rows + "LEFT JOIN categories c ON c.id = t.category_id " + where +
                    "ORDER BY ABS(t.amount) DESC LIMIT 5");
  // Index 0 is the month under review, so `months[k]` is k months earlier: `months[1]` is 2020-05
  // and `months[6]` is 2019-12, across the year boundary.
  const char* months[] = {"2020-06", "2020-05", "2020-04", "2020-03", "2020-02", "2020-01", "2019-12"};
  compare(
      state, kTarget,
      [&] {
        size_t n = spending.run({std::string("2020-06-01"), std::string("2020-06-30")}) + categories.run({});
        // Five candidates times six months make 30 runs of the spending statement, on top of the
        // one for June. The statement doesn't depend on the candidate; the repeats are there to
        // match the number of reads.
        for (int candidate = 0; candidate < 5; ++candidate) {
          for (int k = 1; k <= 6; ++k) {
            // The result is dereferenced without a test, so entries in `months` must be strings
            // period_bounds() accepts.
            const auto b = *rp::period_bounds(months[k]);
            n += spending.run({b.first, b.second});
          }
        }
        n += totals.run({std::string("2020-06-01"), std::string("2020-06-30")});
        n += prior.run({std::string("2020-05-01"), std::string("2020-05-31")});
        n += recurring.run({std::string("2020-06-01"), std::string("2020-06-30")});
        n += top.run({std::string("2020-06-01"), std::string("2020-06-30")});
        benchmark::DoNotOptimize(n);
      },
      [&] { keep(state, rp::month_in_review(*l.db, "2020-06")); });
}

void BM_TransactionsByCategory(benchmark::State& state) {
  BenchLedger& l = ledger();
  auto sample = db::with_conn(*l.db, [](db::Connection& c) {
    return rp::query_transactions_by_category(c, kTopCategory, true, kYearFrom, kYearTo, std::nullopt);
  });
  // An empty list would make the ratio meaningless. SkipWithError doesn't leave the function:
  // compare() still makes its warm runs, then its loop ends at once and it returns without
  // reporting a ratio.
  if (!sample.ok() || sample->empty()) state.SkipWithError("the drill-down lists nothing");
  // The descendant rounds as the service runs them, then the leaves with the set.
  BareQuery level1(l.bare, "SELECT id FROM categories WHERE parent_id IN (?)");
  // The placeholder counts are the sizes of the rounds: 1 root, 4 children, 10 grandchildren. If
  // the generated tree changes, these lists, `set` and the id vectors below must change together,
  // since a placeholder left unbound is NULL and matches nothing.
  BareQuery level2(l.bare, "SELECT id FROM categories WHERE parent_id IN (?,?,?,?)");
  BareQuery level3(l.bare, "SELECT id FROM categories WHERE parent_id IN (?,?,?,?,?,?,?,?,?,?)");
  // Top 0 (id 1), its children 2, 6, 9, 13 and their ten grandchildren, in
  // the order the rounds find them.
  const std::vector<int64_t> set{1, 2, 6, 9, 13, 3, 4, 5, 7, 8, 10, 11, 12, 14, 15};
  const std::string main_sql = [&] {
    using namespace services::report_leaves;
    LeafQuery lq;
    lq.columns = {{LeafField::kRowId, "txn_id"},         {LeafField::kAccountId, "account_id"},
                  {LeafField::kAccountName, "account_name"}, {LeafField::kDate, "txn_date"},
                  {LeafField::kPayee, "payee"},          {LeafField::kCategoryName, "category_name"},
                  {LeafField::kMemo, "memo"},            {LeafField::kAmount, "shown_amt"},
                  {LeafField::kCheckNumber, "check_number"}};
    lq.sign = LeafSign::kOutflow;
    lq.category = LeafCategory::kInSet;
    // Parameters 1 and 2 are the dates, so the 15 ids take 3 to 17. `params` below is filled in
    // the same order.
    lq.category_set_first_param = 3;
    lq.category_set_size = set.size();
    // The outer SELECT lets the sort use the aliases given above; the row id settles the order of
    // rows with the same date.
    return "SELECT * FROM (\n" + leaves_sql(lq) + ")\nORDER BY txn_date DESC, txn_id DESC";
  }();
  BareQuery leaves(l.bare, main_sql);
  std::vector<BareParam> params{kYearFrom, kYearTo};
  for (int64_t id : set) params.emplace_back(id);
  std::vector<BareParam> children, grandchildren;
  for (int64_t id : {2, 6, 9, 13}) children.emplace_back(id);
  for (int64_t id : {3, 4, 5, 7, 8, 10, 11, 12, 14, 15}) grandchildren.emplace_back(id);
  compare(
      state, kTarget,
      [&] {
        benchmark::DoNotOptimize(level1.run({int64_t{1}}) + level2.run(children) +
                                 level3.run(grandchildren) + leaves.run(params));
      },
      [&] {
        keep(state, rp::list_transactions_by_category(*l.db, kTopCategory, true, kYearFrom, kYearTo, std::nullopt));
      });
}

// The column list already names `a` and `c`, so whatever is appended must join accounts as `a` and
// categories as `c`.
const std::string kBareRows =
    "SELECT t.id, t.account_id, a.name AS account_name, t.date, t.payee, c.name AS category_name, t.memo, t.amount, "
    "t.check_number FROM transactions t ";

void BM_RecentTransactions(benchmark::State& state) {
  BenchLedger& l = ledger();
  // The limit is ?1 and the date is ?2, so the values are bound in that order although the date
  // comes first in the text.
  BareQuery bare(l.bare, kBareRows +
                             "JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment' "
                             "LEFT JOIN categories c ON c.id = t.category_id WHERE NOT (t.source = 'imported' AND "
                             "t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) AND t.date <= ?2 "
                             "ORDER BY t.date DESC, t.id DESC LIMIT ?1");
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({int64_t{100}, std::string("2026-12-31")})); },
      [&] { keep(state, rp::recent_transactions(*l.db, 100)); });
}

void BM_InvestmentReport(benchmark::State& state) {
  BenchLedger& l = ledger();
  // The per-account statements run once, for kInvestmentAccount alone, so the comparison holds
  // while the ledger has a single investment account.
  BareQuery accounts(l.bare,
                     "SELECT id, name, cost_basis_method FROM accounts WHERE account_type = 'investment' ORDER BY id ASC");
  BareQuery symbols(l.bare, "SELECT DISTINCT symbol FROM investment_transactions WHERE account_id = ?1");
  BareQuery history(l.bare,
                    "SELECT id, date, txn_type, shares, price, fee FROM investment_transactions WHERE account_id = ?1 "
                    "AND symbol = ?2 ORDER BY date ASC, id ASC");
  BareQuery income(l.bare,
                   "SELECT symbol, date, txn_type, amount, memo FROM investment_transactions WHERE account_id = ?1 "
                   "AND txn_type IN ('div', 'reinvest') AND date BETWEEN ?2 AND ?3 ORDER BY date DESC, id DESC");
  BareQuery any(l.bare, "SELECT EXISTS(SELECT 1 FROM investment_transactions)");
  compare(
      state, kTarget,
      [&] {
        size_t n = accounts.run({}) + symbols.run({kInvestmentAccount});
        // The symbol names are built here, not taken from the rows of `symbols`. They have to
        // match the ledger's, SYM0 to SYM4; a wrong name would read no history and make the bare
        // side look too fast.
        for (int s = 0; s < 5; ++s) n += history.run({kInvestmentAccount, fmt::format("SYM{}", s)});
        n += income.run({kInvestmentAccount, kAllFrom, kAllTo}) + any.run({});
        benchmark::DoNotOptimize(n);
      },
      [&] { keep(state, rp::investment_report(*l.db, kAllFrom, kAllTo)); });
}

void run_search(benchmark::State& state, std::optional<int64_t> limit) {
  BenchLedger& l = ledger();
  // ?1 is used four times but bound once. The pattern starts with a wildcard, so an ordinary index
  // can't narrow the search and the cost follows the number of rows examined. A NULL memo or
  // category name doesn't spoil the OR: another matching column still selects the row.
  BareQuery bare(l.bare, kBareRows +
                             "JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = t.category_id "
                             "WHERE (t.payee LIKE ?1 ESCAPE '\\' OR t.memo LIKE ?1 ESCAPE '\\' OR c.name LIKE ?1 "
                             "ESCAPE '\\' OR t.check_number LIKE ?1 ESCAPE '\\') AND NOT (t.source = 'imported' AND "
                             "t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) "
                             "ORDER BY t.date DESC, t.id DESC LIMIT ?2");
  // Without a limit the bare side binds 200, which has to equal the service's own default for the
  // two sides to return the same number of rows.
  compare(
      state, kTarget, [&] { benchmark::DoNotOptimize(bare.run({std::string("%ay%"), limit.value_or(200)})); },
      [&] { keep(state, rp::global_search(db::LazyDatabase::of(*l.db), "ay", limit)); });
}
void BM_GlobalSearch(benchmark::State& state) { run_search(state, std::nullopt); }
// The same search term with a higher limit, so a difference from BM_GlobalSearch comes from the
// extra rows returned.
void BM_GlobalSearch1000(benchmark::State& state) { run_search(state, 1000); }

// A fixed iteration count keeps the library from calling the function again with growing counts,
// which would repeat the preparation and the warm runs. The library's own time covers both sides
// of an iteration; the separate medians are in the counters. With 10 iterations the median is the
// mean of the 5th and 6th sorted times, with 3 it is the middle one.
BENCHMARK(BM_SpendingByCategory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SpendingByCategoryGrouped)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TaxReport)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CashFlowGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncomeVsExpense)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetWorthOverTime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetWorthSummary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MonthInReview)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TransactionsByCategory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecentTransactions)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_InvestmentReport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GlobalSearch1000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
