/*
 * Derives all but one of its figures from a single projection run. Unhandled occurrences become
 * dated, signed flows; the first positive one fixes the income date, which in turn picks the day
 * whose balance is reported and the limit for both totals. Dates are compared as text, which gives
 * calendar order for zero-padded year-month-day strings.
 */
#include "services/planning/projections/whats_left.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/projections/projection_engine.h"

namespace quillora::services::projections {

Result<projections::WhatsLeft> compute_whats_left(const db::Database& db, std::int64_t account_id,
                                                  std::int32_t days_ahead, date::year_month_day today) {
  // Clamped before end_text is computed, so the fallback cutoff stays within the projected days: a
  // request for 5000 ends 3660 days out.
  const std::int32_t days = clamp_days_ahead(days_ahead);
  const date::sys_days first{today};
  const std::string today_text = occurrence_generator::format_date(today);
  const std::string end_text = occurrence_generator::format_date(date::year_month_day{first + date::days{days}});

  const Projection p = QTRY(build_projection(db, account_id, days, today));

  // The occurrences come sorted by date already; flows keep that order.
  std::vector<std::pair<std::string, double>> flows;
  for (const auto& o : p.occurrences)
    if (o.unhandled()) flows.emplace_back(o.date, o.amount);
  std::stable_sort(flows.begin(), flows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

  std::optional<std::string> next_income;
  for (const auto& [date, amount] : flows) {
    if (amount > 0 && date >= today_text) {
      next_income = date;
      break;
    }
  }

  std::string cutoff = end_text;
  if (next_income) {
    if (*next_income == today_text) {
      cutoff = today_text;
    } else {
      // Income on 2024-03-01 gives the cutoff 2024-02-29; stepping through sys_days handles month
      // ends and leap days.
      const auto d = occurrence_generator::parse_date(*next_income);
      cutoff = occurrence_generator::format_date(date::year_month_day{date::sys_days{*d} - date::days{1}});
    }
  }

  double amount_left = 0;
  for (auto it = p.points.rbegin(); it != p.points.rend(); ++it) {
    if (it->date <= cutoff) {
      amount_left = it->balance;
      break;
    }
  }

  // Exclusive, unlike the cutoff. It may refer into next_income, so that value is moved out only
  // after both loops.
  const std::string& limit = next_income ? *next_income : end_text;
  double bills = 0;
  for (const auto& [date, amount] : flows)
    if (amount < 0 && date < limit) bills += std::fabs(amount);
  double budget = 0;
  for (const auto& [date, amount] : p.budget_spend)
    if (date < limit) budget += amount;

  projections::WhatsLeft out;
  out.account_id = account_id;
  out.current_balance = round_cents(QTRY(read_balance_through_today(db, account_id)));
  out.upcoming_bills_total = round_cents(bills);
  out.budget_spend_before_income = round_cents(budget);
  out.next_income_date = std::move(next_income);
  out.amount_left = round_cents(amount_left);
  return out;
}

}  // namespace quillora::services::projections
