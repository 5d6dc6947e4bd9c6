/*
 * Moves a bill's overrides from the dates of its old schedule to those of the new one, then keeps
 * periods already paid from falling due again. remap_overrides_for_schedule lists both series over
 * one window around the existing overrides, has their dates paired, and passes the pairs that
 * carry an override to move_override. If frequency and interval are unchanged,
 * dismiss_paid_periods then reads the overrides afresh and dismisses new dates that a payment left
 * on an old date already covers. The new schedule must be stored before the call, since it is
 * loaded from the database, while the old one is passed in.
 */
#include "services/planning/recurring/schedule_remap.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/connection.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/recurring/schedule.h"

namespace quillora::services::recurring {
namespace {

namespace og = occurrence_generator;

// Span of the remap window on each side of the overrides, in days.
constexpr std::int64_t kMaxSpanDays = 36600;

// A stamp whose transaction is gone reads as unpaid, because paid tests for the ledger row and not
// for the id. The ascending order is relied on: the front and back rows bound the remap window,
// and the last paid row seen is taken as the latest.
constexpr std::string_view kOverrides = R"sql(
SELECT o.occurrence_date,
       EXISTS(SELECT 1 FROM transactions t WHERE t.id = o.entered_transaction_id) AS paid
FROM recurring_bill_overrides o
WHERE o.recurring_bill_id = ?1
ORDER BY o.occurrence_date ASC
)sql";

constexpr std::string_view kStampAt =
    "SELECT entered_transaction_id FROM recurring_bill_overrides\n"
    "WHERE recurring_bill_id = ?1 AND occurrence_date = ?2";

// An override's date, and whether its stamp names an existing ledger row.
struct OverrideDate {
  std::string occurrence_date;
  bool paid = false;
  template <class V> void fields(V& v) {
    v.required("occurrenceDate", occurrence_date);
    v.required("paid", paid);
  }
};

Result<std::vector<OverrideDate>> read_overrides(db::Connection& conn, std::int64_t bill_id) {
  // Built outright, not from a braced list: GCC 12 takes the list's variant
  // copy for a maybe-uninitialised read here.
  const db::Params params(1, db::Value(bill_id));
  return conn.query_map(kOverrides, params, db::RecordReader<OverrideDate>());
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Passing with_end as false lets the series run past its end date, which dismiss_paid_periods
// needs to find the date after a final payment.
std::vector<std::string> series(const BillSchedule& s, const std::string& from, const std::string& to,
                                bool with_end = true) {
  return og::occurrence_dates(s.start_date, with_end ? view(s.end_date) : std::nullopt, s.frequency, s.interval_count,
                              s.day_of_month, s.day_of_week, from, to);
}

std::string shift(const date::year_month_day& d, std::int64_t days) {
  return og::format_date(date::year_month_day{date::sys_days{d} + date::days{days}});
}

// A row on the target date: its stamp (null included), or absent for none.
Result<std::optional<std::optional<std::int64_t>>> stamp_at(db::Connection& conn, std::int64_t bill_id,
                                                            const std::string& date) {
  return conn.query_optional(kStampAt, {bill_id, date},
                             [](const db::Row& r) { return r.get<std::optional<std::int64_t>>(0); });
}

// Moves one override without ever putting two on the same date. A free target takes the row as it
// is. On an occupied target, only a stamped source meeting an unstamped target changes anything;
// in the other cases both rows stay where they are.
Result<void> move_override(db::Connection& conn, std::int64_t bill_id, const std::string& from, const std::string& to) {
  const auto target = QTRY(stamp_at(conn, bill_id, to));
  if (!target) {
    QTRY(conn.execute(
        "UPDATE recurring_bill_overrides SET occurrence_date = ?1\nWHERE recurring_bill_id = ?2 AND occurrence_date = ?3",
        {to, bill_id, from}));
    return {};
  }
  const auto source = QTRY(stamp_at(conn, bill_id, from));
  // The outer optional says whether the row exists, the inner one whether it has a stamp. The
  // stamp goes onto the target row and clears its skip and dismiss flags, so the date reads as
  // entered only; the source row is then deleted, leaving the stamp on one date.
  if (source && *source && !*target) {
    QTRY(conn.execute(
        "UPDATE recurring_bill_overrides\nSET entered_transaction_id = ?1, is_skipped = 0, is_dismissed = 0\n"
        "WHERE recurring_bill_id = ?2 AND occurrence_date = ?3",
        {**source, bill_id, to}));
    QTRY(conn.execute("DELETE FROM recurring_bill_overrides\nWHERE recurring_bill_id = ?1 AND occurrence_date = ?2",
                      {bill_id, from}));
    logging::info(kLogTarget, "Schedule edit: entered stamp won an override collision bill_id={}", bill_id);
    return {};
  }
  logging::info(kLogTarget, "Schedule edit: override left in place, target date already stamped bill_id={}", bill_id);
  return {};
}

// The payments still on dates of the old series (unpaired, or left by a
// collision) each take the next unhandled new date of their period off the
// table. Bounded so that nothing unpaid is marked: only stamps on old dates,
// and only before the old date that follows the last payment made before
// the edit. Dates after today qualify only inside that last paid period:
// an edit made before its new date would otherwise leave it to be paid
// again once it falls due.
Result<void> dismiss_paid_periods(db::Connection& conn, std::int64_t bill_id, const BillSchedule& old_schedule,
                                  const BillSchedule& new_schedule, const std::vector<OverrideDate>& before,
                                  const std::vector<std::string>& old_dates,
                                  const std::vector<std::string>& new_dates) {
  const std::unordered_set<std::string> old_set(old_dates.begin(), old_dates.end());
  const std::unordered_set<std::string> new_set(new_dates.begin(), new_dates.end());
  std::optional<std::string> last_paid;
  for (const OverrideDate& o : before) {
    // The rows are in ascending order, so the last assignment leaves the latest payment. It is
    // read from the state before the moves, when the payments still sat on old dates.
    if (o.paid && old_set.contains(o.occurrence_date)) last_paid = o.occurrence_date;
  }
  if (!last_paid) return {};
  const auto last_paid_day = og::parse_date(*last_paid);
  if (!last_paid_day) return {};
  const std::int64_t period = schedule_period_days(old_schedule.frequency, old_schedule.interval_count);
  // Two periods plus a day leave room for the next old date even when steps vary in length. For a
  // monthly bill last paid on 2024-03-15 the window is 2024-03-16 to 2024-05-17, the next old date
  // is 2024-04-15, and candidates therefore end on 2024-04-14.
  const auto following =
      series(old_schedule, shift(*last_paid_day, 1), shift(*last_paid_day, 2 * period + 1), /*with_end=*/false);
  if (following.empty()) return {};
  const auto limit = og::parse_date(following.front());
  const auto today = og::parse_date(platform::local_today());
  if (!limit || !today) return {};
  const std::string last_candidate = shift(*limit, -1);
  const std::string today_text = og::format_date(*today);
  // Text comparison orders the dates correctly because they are zero-padded year-month-day. A
  // future date passes only from last_paid on, and last_candidate closes that range at the other
  // end.
  const auto qualifies = [&](const std::string& d) { return d <= today_text || d >= *last_paid; };

  const auto handled_list = QTRY(handled_dates(conn, bill_id));
  std::set<std::string> handled(handled_list.begin(), handled_list.end());
  std::int64_t count = 0;
  // Read again because the moves have changed the rows. Skipping dates that the new series also
  // has leaves just the payments that no longer sit on the schedule.
  for (const OverrideDate& o : QTRY(read_overrides(conn, bill_id))) {
    if (!o.paid || !old_set.contains(o.occurrence_date) || new_set.contains(o.occurrence_date)) continue;
    const auto day = og::parse_date(o.occurrence_date);
    if (!day) continue;
    for (const std::string& d : series(new_schedule, shift(*day, 1), last_candidate)) {
      if (handled.contains(d)) continue;
      // The first unhandled date decides: if it does not qualify, the search ends for this payment
      // rather than trying a later one. With a payment still on 2024-03-15 and a new date of
      // 2024-03-20, the latter is dismissed if the last paid period or today reaches it.
      if (!qualifies(d)) break;
      // The upsert sets only the dismiss flag on an existing row, so its other columns survive.
      QTRY(conn.execute(
          "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_dismissed) VALUES (?1, ?2, 1)\n"
          "ON CONFLICT(recurring_bill_id, occurrence_date) DO UPDATE SET is_dismissed = 1",
          {bill_id, d}));
      // Recorded at once so that the next payment in the loop takes a different date and one date
      // never stands for two payments.
      handled.insert(d);
      ++count;
      break;
    }
  }
  if (count > 0) {
    logging::info(kLogTarget, "Schedule edit: dismissed occurrences already paid bill_id={} count={}", bill_id, count);
  }
  return {};
}

}  // namespace

Result<void> remap_overrides_for_schedule(db::Connection& conn, std::int64_t bill_id, const BillSchedule& old_schedule) {
  const std::vector<OverrideDate> before = QTRY(read_overrides(conn, bill_id));
  if (before.empty()) return {};
  const auto new_schedule = QTRY(load_bill_schedule(conn, bill_id));
  if (!new_schedule) return {};
  // The longer of the two steps is used so that the window reaches a neighbouring date in both
  // series: a change from weekly to yearly uses 366 days. The cap equals a yearly step at the
  // largest interval, 366 times 100, and keeps the listing bounded.
  const std::int64_t span =
      std::min(std::max(schedule_period_days(old_schedule.frequency, old_schedule.interval_count),
                        schedule_period_days(new_schedule->frequency, new_schedule->interval_count)),
               kMaxSpanDays);
  const auto first = og::parse_date(before.front().occurrence_date);
  const auto last = og::parse_date(before.back().occurrence_date);
  if (!first || !last) return {};
  const std::string window_start = shift(*first, -span);
  const std::string window_end = shift(*last, span);
  const auto old_dates = series(old_schedule, window_start, window_end);
  const auto new_dates = series(*new_schedule, window_start, window_end);

  // Pairing works on the whole series, so it can return old dates that carry no override; this set
  // filters them out before any row is touched.
  std::unordered_set<std::string> override_dates;
  for (const OverrideDate& o : before) override_dates.insert(o.occurrence_date);
  for (const auto& [from, to] : og::match_override_dates(old_dates, new_dates)) {
    if (!override_dates.contains(from)) continue;
    QTRY(move_override(conn, bill_id, from, to));
  }

  // With another frequency or interval, one old period no longer corresponds to one new date, so a
  // payment cannot be said to cover it. The moves above still stand.
  if (old_schedule.frequency != new_schedule->frequency ||
      old_schedule.interval_count != new_schedule->interval_count) {
    return {};
  }
  return dismiss_paid_periods(conn, bill_id, old_schedule, *new_schedule, before, old_dates, new_dates);
}

}  // namespace quillora::services::recurring
