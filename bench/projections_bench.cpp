// The look-ahead on the generated 200,000-row ledger
// (bench/support/report_ledger.h), laid so that its last 30 days lie after
// today, with 50 active bills (five of them transfers into the checking
// account, two out of it), 200 overrides on their coming occurrences,
// budgets over the forecast's months, the forecast switched on, 30 steady
// charges over the last 750 days and 20 dismissed suggestions:
//   project_balance for 365 days on the designated checking account beside
//   its statements run bare (the start balance and the future rows, the
//   account's bills and transfers in with each bill's override read, the
//   forecast's switch, designated account, budgets, spending and every
//   bill with its override read);
//   detect_recurring_charges beside its four reads run bare.
// Each reports the medians of both sides and the ratio layer / bare against
// its target, at most 2: the date series, the grouping and the payee case
// mapping are the layer's own work.
#include <benchmark/benchmark.h>
#include <date/date.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"
#include "error/result.h"
#include "platform/calendar.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/projections/budget_forecast.h"
#include "services/planning/projections/projections.h"
#include "services/planning/recurring_detector/recurring_detector.h"
#include "support/bare_query.h"
#include "support/report_ledger.h"

namespace {

using namespace quillora;
using bench::BareQuery;
using bench::compare;
using bench::keep;
namespace og = services::occurrence_generator;

constexpr double kTarget = 2;
constexpr int kBills = 50;
constexpr int kOverrides = 200;
constexpr int kSeries = 30;  // steady charges laid over the detector's window
constexpr int kDaysAhead = 365;
constexpr int kRowsAhead = 30;  // days of the ledger after today
constexpr int64_t kChecking = 1;  // the designated checking account

date::sys_days today() { return date::sys_days{*platform::parse_ymd(platform::local_today())}; }

std::string text(date::sys_days d) { return platform::format_ymd(date::year_month_day{d}); }

std::string month(date::sys_days d) { return text(d).substr(0, 7); }

date::sys_days month_first(date::sys_days d) {
  const date::year_month_day ymd{d};
  return date::sys_days{ymd.year() / ymd.month() / 1};
}

date::sys_days month_last(date::sys_days d) {
  const date::year_month_day ymd{d};
  return date::sys_days{ymd.year() / ymd.month() / date::last};
}

// Bills, overrides, budgets, the forecast switch and dismissals on top of
// the generated rows.
Result<void> add_look_ahead(db::Connection& c) {
  const date::sys_days now = today();
  const std::vector<int64_t> leaves = QTRY(c.query_map(
      "SELECT id FROM categories WHERE parent_id IS NOT NULL ORDER BY id", {},
      [](const db::Row& r) { return r.get<int64_t>(0); }));
  QTRY(c.execute("INSERT INTO settings (key, value) VALUES ('budget_forecast_enabled', '1')"));

  struct Bill {
    int64_t id;
    std::string start;
    std::string frequency;
    std::optional<int32_t> day_of_month, day_of_week;
    double amount;
  };
  std::vector<Bill> bills;
  const char* frequencies[10] = {"monthly", "monthly", "monthly", "monthly",   "monthly",
                                 "monthly", "weekly",  "biweekly", "quarterly", "yearly"};
  for (int k = 0; k < kBills; ++k) {
    const bool in = k >= 20 && k < 25;   // transfers into the checking account
    const bool out = k >= 15 && k < 17;  // transfers out of it
    const int64_t account = k < 20 ? kChecking : 2 + k % 8;
    const std::string frequency = frequencies[k % 10];
    const date::sys_days start = now - date::days{400 + 3 * k};
    std::optional<int32_t> dom, dow;
    if (frequency == "weekly" || frequency == "biweekly") {
      dow = static_cast<int32_t>(date::weekday{start}.c_encoding());
    } else {
      dom = static_cast<int32_t>(static_cast<unsigned>(date::year_month_day{start}.day()));
    }
    const bool income = !in && !out && k % 7 == 0;
    const double amount = in || out ? -250.0 : income ? 2000.0 + k : -(20.0 + 7 * k + 0.25);
    db::Value category;
    if (income) category = int64_t{1};
    if (!income && !in && !out) category = leaves[static_cast<size_t>(k * 3) % leaves.size()];
    db::Value to;
    if (in) to = kChecking;
    if (out) to = int64_t{3};
    // Every fifth bill is named like the rows' payees, so some of their series are covered.
    const std::string payee = k % 5 == 0 ? fmt::format("Payee {}", k * 17) : fmt::format("Bill {}", k);
    QTRY(c.execute(
        "INSERT INTO recurring_bills (account_id, payee, category_id, memo, amount, frequency, start_date, "
        "next_due_date, day_of_month, day_of_week, is_transfer, transfer_to_account_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {account, payee, category, k % 4 == 0 ? db::Value("memo") : db::Value(), amount,
         frequency, text(start), text(now), dom ? db::Value(int64_t{*dom}) : db::Value(),
         dow ? db::Value(int64_t{*dow}) : db::Value(), in || out ? 1 : 0, to}));
    bills.push_back({c.last_insert_rowid(), text(start), frequency, dom, dow, amount});
  }

  // The overrides on the bills' first occurrences of the projection's window,
  // a few per bill in turn: a changed amount, a skip, an entered row, a dismissal.
  const std::string from = text(now - date::days{30});
  const std::string to = text(now + date::days{kDaysAhead});
  std::vector<std::vector<std::string>> dates;
  for (const Bill& b : bills) {
    dates.push_back(
        og::occurrence_dates(b.start, std::nullopt, b.frequency, 1, b.day_of_month, b.day_of_week, from, to));
  }
  db::Statement ov = QTRY(c.prepare(
      "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, amount, is_skipped, is_dismissed, "
      "entered_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  int made = 0;
  for (size_t round = 0; made < kOverrides && round < 100; ++round) {
    for (size_t b = 0; b < bills.size() && made < kOverrides; ++b) {
      if (round >= dates[b].size()) continue;
      const int kind = made % 4;
      QTRY(ov.execute({bills[b].id, dates[b][round], kind == 0 ? db::Value(bills[b].amount * 0.9) : db::Value(),
                       kind == 1 ? 1 : 0, kind == 3 ? 1 : 0, kind == 2 ? db::Value(int64_t{made + 1}) : db::Value()}));
      ++made;
    }
  }

  // Budgets of 60 expense categories over the last two years and this month,
  // carried forward, 20 of them changed six months on.
  db::Statement budget = QTRY(c.prepare("INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)"));
  date::year_month ym = date::year_month_day{now}.year() / date::year_month_day{now}.month();
  for (int back = 24; back >= 0; --back) {
    const std::string m = month(date::sys_days{(ym - date::months{back}) / 1});
    for (size_t i = 0; i < 60; ++i) QTRY(budget.execute({leaves[i], m, 50.0 + 10.0 * static_cast<double>(i % 15)}));
  }
  const std::string later = month(date::sys_days{(ym + date::months{6}) / 1});
  for (size_t i = 0; i < 20; ++i) QTRY(budget.execute({leaves[i], later, 75.0}));

  // Steady charges the detector should find: monthly ones and every sixth
  // weekly, over the detector's window up to today.
  db::Statement row = QTRY(c.prepare(
      "INSERT INTO transactions (account_id, date, payee, category_id, amount) VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (int s = 0; s < kSeries; ++s) {
    const bool weekly = s % 6 == 5;
    const date::sys_days start = now - date::days{750 - s};
    const std::string frequency = weekly ? "weekly" : "monthly";
    const int32_t dom = static_cast<int32_t>(static_cast<unsigned>(date::year_month_day{start}.day()));
    const int32_t dow = static_cast<int32_t>(date::weekday{start}.c_encoding());
    for (const std::string& d : og::occurrence_dates(text(start), std::nullopt, frequency, 1, dom, dow, text(start),
                                                      text(now))) {
      QTRY(row.execute({int64_t{1 + s % 9}, d, fmt::format("Subscription {}", s),
                        leaves[static_cast<size_t>(s * 5) % leaves.size()], -(9.99 + s)}));
    }
  }

  for (int k = 0; k < 20; ++k) {
    QTRY(c.execute("INSERT INTO recurring_suggestion_dismissals (account_id, payee_lower) VALUES (?1, ?2)",
                   {int64_t{1 + (k * 11) % 9}, fmt::format("payee {}", k * 11)}));
  }
  return {};
}

bench::ReportLedger& ledger() {
  static bench::ReportLedger* l = bench::open_report_ledger(
      "quillora-projections-bench.db", bench::report_first_day_ending(today() + date::days{kRowsAhead}),
      add_look_ahead);
  return *l;
}

// The projection's statements as the engine runs them.
const std::string kBillRows =
    "SELECT b.id, b.account_id, b.payee, b.category_id, c.name AS category_name, b.memo, b.amount, b.frequency, "
    "b.interval_count, b.start_date, b.end_date, b.day_of_month, b.day_of_week, b.auto_enter, b.is_transfer, "
    "b.transfer_to_account_id FROM recurring_bills b LEFT JOIN categories c ON b.category_id = c.id "
    "WHERE b.is_active = 1";
const std::string kIncoming =
    "SELECT b.id, b.transfer_to_account_id AS acct_id, b.payee, b.category_id, c.name AS category_name, b.memo, "
    "b.amount, b.frequency, b.interval_count, b.start_date, b.end_date, b.day_of_month, b.day_of_week, "
    "b.auto_enter, b.is_transfer, b.transfer_to_account_id FROM recurring_bills b "
    "LEFT JOIN categories c ON b.category_id = c.id "
    "WHERE b.is_active = 1 AND b.is_transfer = 1 AND b.transfer_to_account_id = ?1";
const std::string kOverrideRows =
    "SELECT occurrence_date, amount, payee, memo, is_skipped, is_dismissed, entered_transaction_id "
    "FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND occurrence_date >= ?2 AND occurrence_date <= ?3";
const std::string kFutureRows =
    "SELECT date, amount FROM transactions WHERE account_id = ?1 AND date > ?2 "
    "AND NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)";
const std::string kForecastBudgets =
    "SELECT b.category_id, b.month, b.amount FROM budgets b JOIN categories c ON c.id = b.category_id "
    "WHERE b.month >= ?2 AND b.month <= ?1 AND c.category_type NOT IN ('income', 'transfer')";

void BM_ProjectBalance(benchmark::State& state) {
  bench::ReportLedger& l = ledger();
  BareQuery balance(l.bare, "SELECT current_balance FROM accounts WHERE id = ?1");
  BareQuery future(l.bare, kFutureRows);
  BareQuery own(l.bare, kBillRows + " AND b.account_id = ?1");
  BareQuery incoming(l.bare, kIncoming);
  BareQuery overrides(l.bare, kOverrideRows);
  BareQuery setting(l.bare, "SELECT value FROM settings WHERE key = ?1");
  BareQuery designated(l.bare,
                       "SELECT id, name FROM accounts WHERE account_type = 'checking' "
                       "ORDER BY sort_order ASC, name ASC LIMIT 1");
  BareQuery budgets(l.bare, kForecastBudgets);
  BareQuery spending(l.bare, services::projections::forecast_spending_sql());
  BareQuery every_bill(l.bare, kBillRows);

  const date::sys_days now = today();
  const date::sys_days end = now + date::days{kDaysAhead};
  const std::string today_text = text(now);
  const std::string window_start = text(now - date::days{30});
  const std::string window_end = text(end);
  const std::string first_day = text(month_first(now));
  const std::string last_day = text(month_last(end));
  const std::string bill_start = std::min(window_start, first_day);

  const auto bills_with_overrides = [&](BareQuery& bills, const std::vector<bench::BareParam>& params,
                                        const std::string& from, const std::string& to) {
    std::vector<int64_t> ids;
    size_t n = bills.run(params, &ids);
    for (int64_t id : ids) n += overrides.run({id, from, to});
    return n;
  };
  compare(
      state, kTarget,
      [&] {
        size_t n = balance.run({kChecking}) + future.run({kChecking, today_text});
        n += bills_with_overrides(own, {kChecking}, window_start, window_end);
        n += bills_with_overrides(incoming, {kChecking}, window_start, window_end);
        n += setting.run({std::string("budget_forecast_enabled")}) + designated.run({});
        n += budgets.run({month(end), month(now)});
        n += spending.run({first_day, last_day, today_text});
        n += bills_with_overrides(every_bill, {}, bill_start, last_day);
        benchmark::DoNotOptimize(n);
      },
      [&] {
        auto points = services::projections::project_balance(*l.db, kChecking, kDaysAhead);
        if (points.ok() && points->size() != kDaysAhead + 1) state.SkipWithError("not one point a day");
        keep(state, points);
      },
      bench::Summary::kMedian);
}

void BM_DetectRecurringCharges(benchmark::State& state) {
  bench::ReportLedger& l = ledger();
  BareQuery candidates(l.bare,
                       "SELECT t.account_id, t.date, t.payee, t.category_id, t.amount FROM transactions t "
                       "JOIN accounts a ON a.id = t.account_id WHERE a.is_active = 1 AND t.date >= ?1 "
                       "AND t.amount != 0 AND NOT (t.source = 'imported' AND t.status = 'uncleared' "
                       "AND t.bank_transaction_id IS NOT NULL) AND t.transfer_transaction_id IS NULL "
                       "AND t.transfer_account_name IS NULL AND t.recurring_bill_id IS NULL "
                       "ORDER BY t.date ASC, t.id ASC");
  BareQuery bill_payees(l.bare, "SELECT account_id, payee FROM recurring_bills WHERE is_active = 1");
  BareQuery dismissals(l.bare, "SELECT account_id, payee_lower FROM recurring_suggestion_dismissals");
  BareQuery names(l.bare, "SELECT id, name FROM accounts WHERE is_active = 1");
  const std::string window_start =
      text(today() - date::days{services::recurring_detector::kWindowDays});
  compare(
      state, kTarget,
      [&] {
        benchmark::DoNotOptimize(candidates.run({window_start}) + bill_payees.run({}) + dismissals.run({}) +
                                 names.run({}));
      },
      [&] {
        auto found = services::recurring_detector::detect_recurring_charges(*l.db);
        if (found.ok() && found->empty()) state.SkipWithError("no series found");
        keep(state, found);
      },
      bench::Summary::kMedian);
}

BENCHMARK(BM_ProjectBalance)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_DetectRecurringCharges)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
