/*
 * Projects an account's balance by collecting dated changes and replaying them day by day.
 * build_projection takes the starting balance and later-dated rows from query_projection_start,
 * the bill occurrences from query_projection_bills and the expected spending from
 * budget_spend_for. It sums them per day in one map, then walks from today to the horizon, adding
 * each day's change to a running total. Bill occurrences come from expanding each bill's schedule
 * and laying the stored overrides on top; the budget forecast uses the same query, so both see the
 * same bills. No state is kept between calls.
 */
#include "services/planning/projections/projection_engine.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/row.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/projections/budget_forecast.h"

namespace quillora::services::projections {
namespace {

namespace og = occurrence_generator;

// Ends inside the WHERE clause so that query_projection_bills can append an account filter. The
// left join keeps bills without a category.
constexpr const char* kOwnBills =
    "SELECT b.id, b.account_id, b.payee, b.category_id, c.name AS category_name,\n"
    "                    b.memo, b.amount, b.frequency, b.interval_count, b.start_date,\n"
    "                    b.end_date, b.day_of_month, b.day_of_week, b.auto_enter,\n"
    "                    b.is_transfer, b.transfer_to_account_id\n"
    "             FROM recurring_bills b\n"
    "             LEFT JOIN categories c ON b.category_id = c.id\n"
    "             WHERE b.is_active = 1";

// Selects the transfer's target in the second column, where kOwnBills has the paying account. The
// same map_bill can then read both statements, and the occurrence shows up under the receiving
// account.
constexpr const char* kIncomingTransfers =
    "SELECT b.id, b.transfer_to_account_id AS acct_id, b.payee,\n"
    "                        b.category_id, c.name AS category_name,\n"
    "                        b.memo, b.amount, b.frequency, b.interval_count, b.start_date,\n"
    "                        b.end_date, b.day_of_month, b.day_of_week, b.auto_enter,\n"
    "                        b.is_transfer, b.transfer_to_account_id\n"
    "                 FROM recurring_bills b\n"
    "                 LEFT JOIN categories c ON b.category_id = c.id\n"
    "                 WHERE b.is_active = 1 AND b.is_transfer = 1\n"
    "                   AND b.transfer_to_account_id = ?1";

// An entered occurrence shows the row it was entered as, which the user may
// have entered at another amount or payee than the bill's.
constexpr const char* kOverrides =
    "SELECT o.occurrence_date, o.amount, o.payee, o.memo, o.is_skipped, o.is_dismissed,\n"
    "                    o.entered_transaction_id, t.amount AS entered_amount, t.payee AS entered_payee\n"
    "             FROM recurring_bill_overrides o\n"
    "             LEFT JOIN transactions t ON t.id = o.entered_transaction_id\n"
    "             WHERE o.recurring_bill_id = ?1\n"
    "               AND o.occurrence_date >= ?2 AND o.occurrence_date <= ?3";

// Rows entered ahead of time; pending imports count nowhere until accepted.
constexpr const char* kFutureRows =
    "SELECT date, amount FROM transactions\n"
    "             WHERE account_id = ?1 AND date > ?2\n"
    "               AND NOT (source = 'imported' AND status = 'uncleared'\n"
    "                        AND bank_transaction_id IS NOT NULL)";

// Columns are read by position, so kOwnBills and kIncomingTransfers must list the same sixteen
// columns in the same order. A column added to one has to be added to the other and here.
ProjectionBill map_bill(const db::Row& r) {
  ProjectionBill b;
  b.id = r.get<std::int64_t>(0);
  b.account_id = r.get<std::int64_t>(1);
  b.payee = r.get<std::string>(2);
  b.category_id = r.get<std::optional<std::int64_t>>(3);
  b.category_name = r.get<std::optional<std::string>>(4);
  b.memo = r.get<std::optional<std::string>>(5);
  b.amount = r.get<double>(6);
  b.frequency = r.get<std::string>(7);
  b.interval_count = r.get<std::int32_t>(8);
  b.start_date = r.get<std::string>(9);
  b.end_date = r.get<std::optional<std::string>>(10);
  b.day_of_month = r.get<std::optional<std::int32_t>>(11);
  b.day_of_week = r.get<std::optional<std::int32_t>>(12);
  b.auto_enter = r.get<std::int64_t>(13);
  b.is_transfer = r.get<bool>(14);
  b.transfer_to_account_id = r.get<std::optional<std::int64_t>>(15);
  return b;
}

std::string format_day(date::sys_days d) { return og::format_date(date::year_month_day{d}); }

// The budgets' expected spending, only for the designated checking account
// and only while the forecast is switched on.
Result<DatedAmounts> budget_spend_for(const db::Database& db, std::int64_t account_id, date::year_month_day today,
                                      date::year_month_day end) {
  const bool enabled = QTRY(db::with_conn(db, [](db::Connection& c) { return read_budget_forecast_enabled(c); }));
  if (!enabled) return DatedAmounts{};
  const auto designated = QTRY(db::with_conn(db, [](db::Connection& c) { return query_designated_account(c); }));
  // The budgets cover the spending of many accounts, so charging them to more than one projection
  // would count the same money repeatedly. Other accounts get an empty list, which changes nothing
  // in the projection.
  if (!designated || designated->id != account_id) return DatedAmounts{};
  const BudgetForecast forecast = QTRY(forecast_budget_spend(db, today, end));
  return budget_spend_by_day(forecast, today, end);
}

}  // namespace

std::int32_t clamp_days_ahead(std::int32_t days_ahead) { return std::clamp(days_ahead, 0, kMaxDaysAhead); }

double round_cents(double x) { return std::round(x * 100.0) / 100.0; }

Result<std::unordered_map<std::string, ProjectionOverride>> collect_override_map(db::Connection& conn,
                                                                                 std::int64_t bill_id,
                                                                                 const std::string& window_start,
                                                                                 const std::string& window_end) {
  std::unordered_map<std::string, ProjectionOverride> map;
  auto rows = QTRY(conn.query_map(kOverrides, {bill_id, window_start, window_end}, [](const db::Row& r) {
    ProjectionOverride o;
    o.amount = r.get<std::optional<double>>(1);
    o.payee = r.get<std::optional<std::string>>(2);
    o.memo = r.get<std::optional<std::string>>(3);
    o.is_skipped = r.get<std::int64_t>(4) != 0;
    o.is_dismissed = r.get<std::int64_t>(5) != 0;
    // Taken from the id stored on the override, not from the joined transaction, whose columns are
    // NULL when the join finds no row.
    o.is_entered = r.get<std::optional<std::int64_t>>(6).has_value();
    // Runs after the override's own fields are read, so the ledger wins: an override of -55.00
    // entered as -57.20 shows -57.20. The memo has no ledger counterpart here and stays the
    // override's.
    if (auto entered = r.get<std::optional<double>>(7)) o.amount = *entered;
    if (auto entered = r.get<std::optional<std::string>>(8)) o.payee = std::move(*entered);
    return std::make_pair(r.get<std::string>(0), std::move(o));
  }));
  // The key is the stored date text, so an override is found only if its text equals the generated
  // date exactly. If two rows share a date, the later one read wins.
  for (auto& [date, o] : rows) map.insert_or_assign(std::move(date), std::move(o));
  return map;
}

Result<void> expand_bill_occurrences(const std::vector<ProjectionBill>& bills, db::Connection& conn,
                                     const std::string& window_start, const std::string& window_end, bool incoming,
                                     std::vector<UpcomingOccurrence>& out) {
  for (const ProjectionBill& bill : bills) {
    // Read once per bill for the whole window, not once per date. On an error the function returns
    // at once, and `out` may already hold the occurrences of earlier bills.
    const auto overrides = QTRY(collect_override_map(conn, bill.id, window_start, window_end));
    std::optional<std::string_view> end_date;
    // A view into the bill's own string; it stays valid because `bills` is not changed during the
    // loop.
    if (bill.end_date) end_date = *bill.end_date;
    for (std::string& date :
         og::occurrence_dates(bill.start_date, end_date, bill.frequency, bill.interval_count, bill.day_of_month,
                              bill.day_of_week, window_start, window_end)) {
      UpcomingOccurrence o;
      o.recurring_bill_id = bill.id;
      o.account_id = bill.account_id;
      o.payee = bill.payee;
      o.category_id = bill.category_id;
      o.category_name = bill.category_name;
      o.memo = bill.memo;
      o.amount = bill.amount;
      o.auto_enter = bill.auto_enter != 0;
      o.is_transfer = bill.is_transfer;
      o.transfer_to_account_id = bill.transfer_to_account_id;
      // The lookup needs the date text, so it comes before that text is moved into the occurrence
      // below. Skipped, dismissed and entered occurrences are still appended with their flags; the
      // callers drop them through unhandled().
      if (auto it = overrides.find(date); it != overrides.end()) {
        const ProjectionOverride& ov = it->second;
        if (ov.amount) o.amount = *ov.amount;
        if (ov.payee) o.payee = *ov.payee;
        if (ov.memo) o.memo = ov.memo;
        o.is_skipped = ov.is_skipped;
        o.is_dismissed = ov.is_dismissed;
        o.is_entered = ov.is_entered;
      }
      // Comes after the override, so that a transfer's direction decides the sign whatever was
      // stored: 200 and -200 both become -200 on the paying side and 200 on the receiving side.
      // Other bills keep their sign, which separates income from expense.
      if (o.is_transfer) o.amount = incoming ? std::fabs(o.amount) : -std::fabs(o.amount);
      o.date = std::move(date);
      out.push_back(std::move(o));
    }
  }
  return {};
}

Result<std::vector<UpcomingOccurrence>> query_projection_bills(db::Connection& conn,
                                                               std::optional<std::int64_t> account_id,
                                                               const std::string& window_start,
                                                               const std::string& window_end) {
  std::vector<UpcomingOccurrence> out;
  static const std::string own_of_account = std::string(kOwnBills) + " AND b.account_id = ?1";
  const auto own = account_id ? QTRY(conn.query_map(own_of_account, {*account_id}, map_bill))
                              : QTRY(conn.query_map(kOwnBills, {}, map_bill));
  QTRY(expand_bill_occurrences(own, conn, window_start, window_end, false, out));
  // Without an account this pass is left out, so each transfer bill is expanded once, from its
  // paying side. With an account, the money arriving from other accounts is added.
  if (account_id) {
    const auto incoming = QTRY(conn.query_map(kIncomingTransfers, {*account_id}, map_bill));
    QTRY(expand_bill_occurrences(incoming, conn, window_start, window_end, true, out));
  }
  // Zero-padded dates sort correctly as text. The stable sort keeps the order of expansion within
  // a day, so the account's own bills come before incoming transfers.
  std::stable_sort(out.begin(), out.end(),
                   [](const UpcomingOccurrence& x, const UpcomingOccurrence& y) { return x.date < y.date; });
  return out;
}

Result<ProjectionStart> query_projection_start(const db::Database& db, std::int64_t account_id,
                                               const std::string& today) {
  return db::with_conn(db, [&](db::Connection& conn) -> Result<ProjectionStart> {
    const double current = QTRY(conn.query_row("SELECT current_balance FROM accounts WHERE id = ?1", {account_id},
                                               [](const db::Row& r) { return r.get<double>(0); }));
    ProjectionStart start;
    start.future_rows = QTRY(conn.query_map(kFutureRows, {account_id, today}, [](const db::Row& r) {
      return std::make_pair(r.get<std::string>(0), r.get<double>(1));
    }));
    double future = 0.0;
    for (const auto& row : start.future_rows) future += row.second;
    // The stored balance is treated as including rows dated after today, so they are taken out
    // here and put back on their own dates. With a balance of 1000 and a row of -200 next week,
    // the start is 1200 and the projection returns to 1000 on that day.
    start.start_balance = current - future;
    return start;
  });
}

Result<double> read_balance_through_today(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> Result<double> {
    const auto balance = QTRY(conn.query_optional("SELECT balance_through_today FROM accounts WHERE id = ?1",
                                                  {account_id}, [](const db::Row& r) { return r.get<double>(0); }));
    return balance.value_or(0.0);
  });
}

Result<Projection> build_projection(const db::Database& db, std::int64_t account_id, std::int32_t days_ahead,
                                    date::year_month_day today) {
  // Clamped before any date is computed, so a negative request gives today alone and a huge one
  // cannot stretch the loop below.
  const std::int32_t days = clamp_days_ahead(days_ahead);
  const date::sys_days first{today};
  const date::sys_days end = first + date::days{days};
  const std::string today_text = format_day(first);

  Projection p;
  ProjectionStart start = QTRY(query_projection_start(db, account_id, today_text));
  p.future_rows = std::move(start.future_rows);
  p.occurrences = QTRY(db::with_conn(db, [&](db::Connection& conn) {
    // The window opens before today to pick up overdue occurrences, which are moved to today
    // further down.
    return query_projection_bills(conn, account_id, format_day(first - date::days{kOverdueDays}), format_day(end));
  }));

  // Keyed by day so that rows, bills and budget spending on the same date add up to one change.
  std::map<date::sys_days, double> changes;
  // Rows dated after the horizon also enter the map, but the walk below stops before reaching
  // them.
  for (const auto& [date_text, amount] : p.future_rows) {
    if (auto d = og::parse_date(date_text)) changes[date::sys_days{*d}] += amount;
  }
  for (const UpcomingOccurrence& o : p.occurrences) {
    // A handled occurrence stays in the returned list but moves no balance. One that was entered
    // has its own ledger row, so adding it here would count the money twice.
    if (!o.unhandled()) continue;
    auto d = og::parse_date(o.date);
    if (!d) continue;
    // An overdue occurrence lands on today: with today at 2024-03-10, a bill dated 2024-03-04
    // changes the balance of March 10. Left on its own date it would never be reached, since the
    // walk starts today.
    changes[std::max(date::sys_days{*d}, first)] += o.amount;
  }

  p.budget_spend = QTRY(budget_spend_for(db, account_id, today, date::year_month_day{end}));
  // Budget spending is listed as positive amounts, hence the subtraction. Entered rows and open
  // bills were already taken off each budget, so they are not charged again here. Reading the
  // parsed date without a test relies on the text having been written by format_date.
  for (const auto& [date_text, amount] : p.budget_spend) changes[date::sys_days{*og::parse_date(date_text)}] -= amount;

  double running = start.start_balance;
  p.points.reserve(static_cast<std::size_t>(days) + 1);
  for (date::sys_days d = first; d <= end; d += date::days{1}) {
    // Today's changes are applied before the first point is stored, so that point can differ from
    // the starting balance: a start of 1200 with an overdue bill of -50 gives 1150. Days without a
    // change repeat the previous total.
    if (auto it = changes.find(d); it != changes.end()) running += it->second;
    // Only the stored copy is rounded. Three changes of 0.004 add up to 0.012 and show as 0.01,
    // whereas rounding the running total each day would lose them.
    p.points.push_back(ProjectionPoint{format_day(d), account_id, round_cents(running)});
  }
  return p;
}

}  // namespace quillora::services::projections
