/*
 * Reads budgets, actual spending and bills due from the database and turns them into expected
 * spending per category, month and day. forecast_budget_spend gathers the three into maps of whole
 * cents, and month_category_forecast joins them for one month, carrying older budgets forward. Two
 * consumers build on that join: budget_spend_by_day spreads what is left over the coming days, and
 * budget_forecast_summary adds up the current month. Spending and bills are fetched only once
 * budgets have been found, and the later steps only read the gathered maps.
 */
#include "services/planning/projections/budget_forecast.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "db/access.h"
#include "db/connection.h"
#include "db/row.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/reports/report_leaves/report_leaves.h"

namespace quillora::services::projections {
namespace {

namespace og = occurrence_generator;
namespace rl = report_leaves;

std::string day_text(date::sys_days d) { return og::format_date(date::year_month_day{d}); }

// Cuts 2024-03-10 to 2024-03. Seven characters are enough because format_date pads the year to
// four digits.
std::string month_text(date::sys_days d) { return day_text(d).substr(0, 7); }

}  // namespace

const std::string& forecast_spending_sql() {
  static const std::string sql = [] {
    rl::LeafQuery q;
    q.columns = {{rl::LeafField::kMonth, "period"},
                 {rl::LeafField::kDate, "d"},
                 {rl::LeafField::kCategoryId, "cid"},
                 {rl::LeafField::kAmount, "amt"}};
    // The dates are compared as text, which matches calendar order because they are zero-padded.
    // past_net keeps the ledger's sign, with money out negative, while future_out is flipped to
    // positive, so the caller negates only the first. A row dated today belongs to past_net.
    return "WITH combined AS (\n" + rl::leaves_sql(q) +
           ")\nSELECT period, cid,\n"
           "       SUM(CASE WHEN d <= ?3 THEN amt ELSE 0 END) AS past_net,\n"
           "       SUM(CASE WHEN d > ?3 THEN -amt ELSE 0 END) AS future_out\n"
           "FROM combined\n"
           "WHERE cid IS NOT NULL\n"
           "GROUP BY period, cid";
  }();
  return sql;
}

namespace {

std::int64_t value_in(const std::map<MonthCategory, std::int64_t>& m, const MonthCategory& key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

std::int64_t to_cents(double x) {
  if (std::isnan(x)) return 0;
  const double c = std::round(x * 100.0);
  // The range test comes before the cast because converting an out-of-range double to int64 is
  // undefined. The bound is 2^63, since the largest int64 has no exact double; infinities end in
  // these branches too.
  if (c >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (c <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(c);
}

Result<bool> read_budget_forecast_enabled(db::Connection& conn) {
  const auto value = QTRY(conn.query_optional("SELECT value FROM settings WHERE key = ?1", {"budget_forecast_enabled"},
                                              [](const db::Row& r) { return r.get<std::optional<std::string>>(0); }));
  // The outer optional is empty when there is no row, the inner one when the stored value is NULL,
  // so both are tested before the text is compared.
  return value && *value && **value == "1";
}

Result<std::optional<DesignatedAccount>> query_designated_account(db::Connection& conn) {
  return conn.query_optional(
      "SELECT id, name FROM accounts\n"
      "                 WHERE account_type = 'checking'\n"
      "                 ORDER BY sort_order ASC, name ASC\n"
      "                 LIMIT 1",
      {}, [](const db::Row& r) { return DesignatedAccount{r.get<std::int64_t>(0), r.get<std::string>(1)}; });
}

Result<std::vector<ForecastSpendRow>> query_forecast_spending(db::Connection& conn, const std::string& first_day,
                                                              const std::string& last_day, const std::string& today) {
  return conn.query_map(forecast_spending_sql(), {first_day, last_day, today}, [](const db::Row& r) {
    return ForecastSpendRow{r.get<std::string>(0), r.get<std::int64_t>(1), r.get<double>(2), r.get<double>(3)};
  });
}

Result<std::vector<ForecastBudgetRow>> query_forecast_budgets(db::Connection& conn, const std::string& last_month,
                                                              const std::string& first_month) {
  // The placeholders run against the calendar: ?1 is the last month and ?2 the first. Both are
  // strings, so swapped arguments would compile and select nothing for a range of several months.
  return conn.query_map(
      "SELECT b.category_id, b.month, b.amount\n"
      "             FROM budgets b\n"
      "             JOIN categories c ON c.id = b.category_id\n"
      "             WHERE b.month >= ?2 AND b.month <= ?1\n"
      "               AND c.category_type NOT IN ('income', 'transfer')",
      {last_month, first_month}, [](const db::Row& r) {
        return ForecastBudgetRow{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2)};
      });
}

Result<BudgetForecast> forecast_budget_spend(const db::Database& db, date::year_month_day from,
                                             date::year_month_day to) {
  BudgetForecast f;
  const date::sys_days from_day{from};
  const date::sys_days to_day{to};
  if (to_day < from_day) return f;
  // Whole months are listed even when the range starts or ends inside one: 2024-01-15 to
  // 2024-03-02 gives January, February and March, each from its first to its last day.
  date::year_month ym = from.year() / from.month();
  while (f.months.size() < kMaxForecastMonths) {
    const date::sys_days first{ym / date::day{1}};
    if (first > to_day) break;
    const date::sys_days last{ym / date::last};
    f.months.push_back({month_text(first), first, last});
    ym += date::months{1};
  }
  if (f.months.empty()) return f;

  // The actuals start at the first of the month, not at `from`, so that what was spent earlier in
  // the current month counts against its budget.
  const std::string first_day = day_text(f.months.front().first);
  const std::string last_day = day_text(f.months.back().last);
  const std::string& first_month = f.months.front().month;
  const std::string& last_month = f.months.back().month;
  const std::string today = day_text(from_day);
  // Looks back far enough to catch overdue bills: from 2024-03-10 the window opens on 2024-02-09.
  // Taking the smaller string works because the dates are zero-padded.
  const std::string bill_start = std::min(day_text(from_day - date::days{kOverdueDays}), first_day);

  const auto budgets =
      QTRY(db::with_conn(db, [&](db::Connection& c) { return query_forecast_budgets(c, last_month, first_month); }));
  // month_category_forecast walks the budgets, so without one the other two reads could not change
  // its result. The months stay filled.
  if (budgets.empty()) return f;
  for (const auto& b : budgets) f.budgets[b.category_id][b.month] = to_cents(b.amount);

  const auto spending = QTRY(
      db::with_conn(db, [&](db::Connection& c) { return query_forecast_spending(c, first_day, last_day, today); }));
  for (const auto& s : spending) {
    const MonthCategory key{s.period, s.category_id};
    // Money out is negative in past_net, so -80.50 adds 8050 cents. A category whose refunds
    // exceed its spending counts as 0 and does not enlarge the budget.
    f.spent[key] += std::max<std::int64_t>(0, to_cents(-s.past_net));
    f.committed_entered[key] += std::max<std::int64_t>(0, to_cents(s.future_out));
  }

  // Without an account the bills of every account are read. The window runs to the end of the last
  // month, not to `to`, so that a bill due late in that month already reduces what is left.
  const auto bills = QTRY(db::with_conn(
      db, [&](db::Connection& c) { return query_projection_bills(c, std::nullopt, bill_start, last_day); }));
  for (const auto& o : bills) {
    // Only outgoing, categorised bills that are still open use up a budget; the length test guards
    // the substr that takes the month.
    if (!o.unhandled() || o.is_transfer || o.amount >= 0 || !o.category_id || o.date.size() < 7) continue;
    // An overdue occurrence is still to be paid: it counts in the current month.
    std::string month = o.date < today ? first_month : o.date.substr(0, 7);
    f.committed_bills[{std::move(month), *o.category_id}] += to_cents(-o.amount);
  }
  return f;
}

std::vector<CategoryMonthForecast> month_category_forecast(const BudgetForecast& forecast, const std::string& month) {
  std::vector<CategoryMonthForecast> out;
  for (const auto& [category, by_month] : forecast.budgets) {
    // upper_bound finds the first budget row after `month`, so the one before it is the latest
    // that applies. With rows for 2024-01 and 2024-03, asking for 2024-02 lands on 2024-03 and
    // steps back to January. At begin() no row is early enough.
    auto it = by_month.upper_bound(month);
    if (it == by_month.begin()) continue;
    const std::int64_t budget = std::prev(it)->second;
    // A row of 0 also ends the carrying forward: the category stays out until a later month has a
    // positive budget.
    if (budget <= 0) continue;
    const MonthCategory key{month, category};
    out.push_back({budget, value_in(forecast.spent, key), value_in(forecast.committed_entered, key),
                   value_in(forecast.committed_bills, key)});
  }
  return out;
}

DatedAmounts collect_day_amounts(date::sys_days first, const std::vector<std::int64_t>& cents_by_day) {
  DatedAmounts out;
  for (std::size_t i = 0; i < cents_by_day.size(); ++i) {
    if (cents_by_day[i] != 0) {
      out.emplace_back(day_text(first + date::days{static_cast<std::int64_t>(i)}),
                       static_cast<double>(cents_by_day[i]) / 100.0);
    }
  }
  return out;
}

DatedAmounts budget_spend_by_day(const BudgetForecast& forecast, date::year_month_day today,
                                 date::year_month_day end) {
  const date::sys_days today_day{today};
  const date::sys_days end_day{end};
  // One slot a day: the spread writes every day of every category's month.
  const std::int64_t span = (end_day - today_day).count() + 1;
  // An `end` before today makes the span zero or negative; the result is then empty and the inner
  // loop below writes nothing.
  std::vector<std::int64_t> by_day(static_cast<std::size_t>(std::max<std::int64_t>(span, 0)), 0);
  for (const ForecastMonth& m : forecast.months) {
    const date::sys_days start = std::max(m.first, today_day);
    if (start > m.last) continue;
    // Counts to the end of the month even if `end` comes sooner, so a shorter horizon shows the
    // same daily amounts and merely stops earlier.
    const std::int64_t n = (m.last - start).count() + 1;
    const std::int64_t month_length = static_cast<unsigned>(date::year_month_day{m.last}.day());
    for (const CategoryMonthForecast& c : month_category_forecast(forecast, m.month)) {
      const std::int64_t remaining =
          std::max<std::int64_t>(0, c.budget - c.spent - c.committed_entered - c.committed_bills);
      // The cap is the budget's even share for the days left, so an untouched budget is not
      // squeezed into the last days. With 31000 cents and 10 of 31 days left it is 10000, even if
      // 25000 remain.
      const std::int64_t cap = (n * c.budget) / month_length;
      const std::int64_t spend = std::min(cap, remaining);
      if (spend <= 0) continue;
      // If 5003 cents are to be spread over 10 days, each day gets 500 and the month's last day
      // 503.
      const std::int64_t per_day = spend / n;
      const std::int64_t rest = spend % n;
      for (date::sys_days d = start; d <= m.last && d <= end_day; d += date::days{1}) {
        const std::int64_t amount = per_day + (d == m.last ? rest : 0);
        by_day[static_cast<std::size_t>((d - today_day).count())] += amount;
      }
    }
  }
  return collect_day_amounts(today_day, by_day);
}

Result<BudgetForecastTotals> budget_forecast_summary(const db::Database& db, date::year_month_day today) {
  const BudgetForecast f = QTRY(forecast_budget_spend(db, today, today));
  BudgetForecastTotals t;
  if (f.months.empty()) return t;
  for (const CategoryMonthForecast& c : month_category_forecast(f, f.months.front().month)) {
    // Spent is capped at the budget and committed at what spent leaves, so the three parts add up
    // to the budget. For a budget of 10000 with 7000 spent and 5000 committed they are 7000, 3000
    // and 0. Capping per category keeps one overspent category from eating into another's
    // remainder.
    const std::int64_t spent = std::min(c.budget, c.spent);
    const std::int64_t committed = c.committed_entered + c.committed_bills;
    t.budget_cents += c.budget;
    t.spent_cents += spent;
    t.committed_cents += std::min(c.budget - spent, committed);
    t.remaining_cents += std::max<std::int64_t>(0, c.budget - c.spent - committed);
  }
  return t;
}

}  // namespace quillora::services::projections
