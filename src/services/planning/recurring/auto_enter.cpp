/*
 * Enters due bills as transactions in one pass. The active auto-entering bills are loaded first;
 * then, inside a single transaction, each one's due dates are generated, those already handled or
 * taken back are dropped, and the rest are inserted. A Pass object collects the report and the
 * touched accounts across the bills, and the balances of those accounts are recalculated only
 * after the commit. A bill with an unusable start date is reported as held and the others go on,
 * whereas a failing query or insert ends the pass.
 */
#include "services/planning/recurring/auto_enter.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/register/accounts/recalculate.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/recurring/entering.h"
#include "services/planning/recurring/schedule.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::recurring {
namespace {

namespace og = occurrence_generator;

// One row of kLoadBills. The select list and these fields have to change together, since each
// field is read as required.
struct AutoEnterBill {
  std::int64_t id = 0;
  std::string payee;
  std::string start_date;
  std::optional<std::string> end_date;
  std::string frequency;
  std::int32_t interval_count = 1;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  std::int32_t auto_enter_days_ahead = 0;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("payee", payee);
    v.required("startDate", start_date);
    v.required("endDate", end_date);
    v.required("frequency", frequency);
    v.required("intervalCount", interval_count);
    v.required("dayOfMonth", day_of_month);
    v.required("dayOfWeek", day_of_week);
    v.required("autoEnterDaysAhead", auto_enter_days_ahead);
  }
};

struct EnteredRow {
  std::string payee;
  double amount = 0;
  std::int64_t account_id = 0;
  // Account of the linked transaction on the other side of a transfer; empty when the entered
  // transaction has no link.
  std::optional<std::int64_t> mirror_account_id;
  template <class V> void fields(V& v) {
    v.required("payee", payee);
    v.required("amount", amount);
    v.required("accountId", account_id);
    v.required("mirrorAccountId", mirror_account_id);
  }
};

constexpr std::string_view kUnenteredDates =
    "SELECT occurrence_date FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND is_unentered = 1";

// A transfer without a target is filtered out here, so it is neither entered nor listed as held.
constexpr std::string_view kLoadBills = R"sql(
SELECT id, payee, start_date, end_date, frequency, interval_count, day_of_month, day_of_week,
       auto_enter_days_ahead
FROM recurring_bills
WHERE auto_enter = 1 AND is_active = 1
  AND NOT (is_transfer = 1 AND transfer_to_account_id IS NULL)
)sql";

// The left join keeps a transaction that has no linked partner; an inner join would give no row
// for an ordinary bill.
constexpr std::string_view kReadBack = R"sql(
SELECT t.payee, t.amount, t.account_id, m.account_id AS mirror_account_id
FROM transactions t LEFT JOIN transactions m ON m.id = t.transfer_transaction_id
WHERE t.id = ?1
)sql";

// What the bills of one pass add up to. The set holds each account once, so ten entries in one
// account lead to one recalculation.
struct Pass {
  state::AutoEnterReport report;
  std::set<std::int64_t> touched;
};

// Enters one bill's open occurrences up to its horizon. Holding a bill back returns success,
// because an error here would undo the entries of the other bills too.
Result<void> enter_due(db::Connection& conn, const AutoEnterBill& bill, const date::year_month_day& today,
                       Pass& pass) {
  // A start date that reads only leniently ("2024-1-5") keeps its
  // occurrences due, to be entered by hand; the reason names the form to
  // mend it to, not a year range it may well lie in.
  if (!transactions::is_calendar_date(bill.start_date)) {
    logging::warn(kAutoEnterLogTarget, "Auto-enter: bill HELD, start date not a valid date bill_id={}", bill.id);
    pass.report.held.push_back(state::AutoEnterHeldItem{
        bill.id, bill.payee,
        fmt::format("Its start date {} is not a valid date (YYYY-MM-DD). Edit the bill and set its start date in "
                    "that form to let it enter again.",
                    bill.start_date)});
    return {};
  }
  // Comes after the calendar check, so the start date is a real date by now and the message can
  // speak of the year range.
  if (!is_valid_bill_date(bill.start_date)) {
    logging::warn(kAutoEnterLogTarget, "Auto-enter: bill HELD, start date out of range bill_id={}", bill.id);
    pass.report.held.push_back(state::AutoEnterHeldItem{
        bill.id, bill.payee,
        fmt::format("Its start date is {}. Edit the bill and set a start date between {} and {} to let it enter "
                    "again.",
                    bill.start_date, kMinBillYear, kMaxBillYear)});
    return {};
  }
  // A negative stored value counts as 0. With today 2024-01-30 and 3 days ahead the horizon is
  // 2024-02-02.
  const int days = std::clamp(bill.auto_enter_days_ahead, 0, kMaxDaysAhead);
  const std::string horizon = og::format_date(date::year_month_day{date::sys_days{today} + date::days{days}});
  const std::optional<std::string_view> end =
      bill.end_date ? std::optional<std::string_view>(*bill.end_date) : std::nullopt;
  // The start date is passed twice, as the schedule's origin and as the window's beginning, so
  // occurrences missed on earlier days are caught up as well.
  const auto candidates = og::occurrence_dates(bill.start_date, end, bill.frequency, bill.interval_count,
                                               bill.day_of_month, bill.day_of_week, bill.start_date, horizon);
  const auto handled_list = QTRY(handled_dates(conn, bill.id));
  std::unordered_set<std::string> handled(handled_list.begin(), handled_list.end());
  // Occurrences the user took back after an earlier pass entered them.
  const db::Params bill_param(1, db::Value(bill.id));
  for (std::string& date : QTRY(conn.query_map(kUnenteredDates, bill_param,
                                               [](const db::Row& r) { return r.get<std::string>(0); }))) {
    handled.insert(std::move(date));
  }
  for (const std::string& date : candidates) {
    if (handled.contains(date)) continue;
    EnterOccurrenceInput input;
    input.recurring_bill_id = bill.id;
    input.occurrence_date = date;
    // Just the bill and the date are set on the input; its other fields keep their defaults.
    const std::int64_t entered = QTRY(insert_occurrence_transaction(conn, input));
    // Built outright, not from a braced list: GCC 12 takes the list's variant
    // copy for a maybe-uninitialised read here.
    const db::Params read_back(1, db::Value(entered));
    // The report takes payee and amount from the stored row, and the same read tells which second
    // account a transfer changed.
    const EnteredRow row = QTRY(conn.query_row(kReadBack, read_back, db::RecordReader<EnteredRow>()));
    pass.touched.insert(row.account_id);
    if (row.mirror_account_id) pass.touched.insert(*row.mirror_account_id);
    pass.report.entered.push_back(state::AutoEnteredItem{bill.id, entered, date, row.payee, row.amount});
  }
  return {};
}

}  // namespace

Result<state::AutoEnterReport> auto_enter_after_unlock(const db::Database& db) {
  const auto today = og::parse_date(platform::local_today());
  if (!today) return AppError::internal("Could not read today's date");
  const auto bills = QTRY(db::with_conn(
      db, [](db::Connection& conn) { return conn.query_map(kLoadBills, {}, db::RecordReader<AutoEnterBill>()); }));
  // With nothing to enter, the pass ends before a write transaction is opened.
  if (bills.empty()) return state::AutoEnterReport{};
  Pass pass;
  // An error from one bill leaves the lambda at once and then this function, so entries already
  // noted in the report are dropped along with the transaction.
  QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
    for (const AutoEnterBill& bill : bills) QTRY(enter_due(conn, bill, *today, pass));
    return {};
  }));
  // Works on committed rows, one account at a time; a failure for one does not keep the rest from
  // being recalculated.
  for (const std::int64_t account : pass.touched) {
    auto done = accounts::recalculate(db, account);
    if (!done.ok()) {
      logging::warn(kAutoEnterLogTarget, "Auto-enter: balance recalc failed account_id={} error={}", account,
                    done.error());
    }
  }
  logging::info(kAutoEnterLogTarget, "Auto-enter pass complete n_entered={} n_held={}", pass.report.entered.size(),
                pass.report.held.size());
  return std::move(pass.report);
}

}  // namespace quillora::services::recurring
