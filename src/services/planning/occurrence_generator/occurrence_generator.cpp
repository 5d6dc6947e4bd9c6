/*
 * Expands a recurrence rule into the dates that fall inside a window, and pairs old dates with new
 * ones after a rule changes. For expansion, the frequency picks a first date and a step; a walk
 * then collects dates until it passes the window or the series end, or reaches the step cap. Bad
 * start or window text or an unknown frequency gives an empty list. The pairing works on two date
 * lists and does not expand rules itself.
 */
#include "services/planning/occurrence_generator/occurrence_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/calendar.h"

namespace quillora::services::occurrence_generator {
namespace {

using date::days;
using date::sys_days;
using date::year_month_day;

enum class Frequency { kWeekly, kBiweekly, kSemimonthly, kMonthly, kQuarterly, kYearly };

std::optional<Frequency> frequency_from_text(std::string_view text) {
  if (text == "weekly") return Frequency::kWeekly;
  if (text == "biweekly") return Frequency::kBiweekly;
  if (text == "semimonthly") return Frequency::kSemimonthly;
  if (text == "monthly") return Frequency::kMonthly;
  if (text == "quarterly") return Frequency::kQuarterly;
  if (text == "yearly") return Frequency::kYearly;
  return std::nullopt;
}

bool representable(const year_month_day& d) {
  return d.ok() && d.year() >= date::year::min() && d.year() <= date::year::max();
}

// A day step that stays among representable dates.
std::optional<year_month_day> add_days(year_month_day d, int64_t n) {
  const year_month_day out{sys_days{d} + days{n}};
  if (!representable(out)) return std::nullopt;
  return out;
}

// State of one expansion. The window bounds and the series end are all inclusive.
struct Walk {
  year_month_day window_start;
  year_month_day window_end;
  std::optional<year_month_day> end;
  std::vector<std::string> out;
};

// Weekly, biweekly, monthly, quarterly and yearly: visit from `first`, step
// by `step`, keep what falls inside the window.
template <class Step>
void walk_stepped(Walk& w, year_month_day first, Step&& step) {
  std::optional<year_month_day> current = first;
  int visited = 0;
  while (current) {
    if (*current > w.window_end) break;
    // Dates before the window count toward the cap too, since the walk starts at the series' first
    // date.
    if (visited >= kMaxSteps) break;
    if (w.end && *current > *w.end) break;
    if (*current >= w.window_start) w.out.push_back(format_date(*current));
    current = step(*current);
    ++visited;
  }
}

// Occurrences fall on the 1st and 15th whatever the start day: a start of 2024-03-10 gives 03-15,
// 04-01, 04-15. Candidates only rise, so the first one past the window or the series end finishes
// the walk.
void walk_semimonthly(Walk& w, year_month_day start) {
  date::year_month month = start.year() / start.month();
  int visited = 0;
  for (;;) {
    for (unsigned day : {1u, 15u}) {
      const year_month_day candidate = month / date::day{day};
      if (candidate < start) continue;
      if (candidate > w.window_end || (w.end && candidate > *w.end)) return;
      if (candidate < w.window_start) continue;
      w.out.push_back(format_date(candidate));
    }
    month += date::months{1};
    ++visited;
    if (month.year() > date::year::max()) return;
    if (year_month_day{month / date::day{1}} > w.window_end) return;
    if (visited > kMaxSteps) return;
  }
}

int64_t day_distance(sys_days a, sys_days b) { return std::llabs((a - b).count()); }

}  // namespace

std::optional<year_month_day> parse_date(std::string_view text) { return platform::parse_ymd(text); }

std::string format_date(year_month_day d) { return platform::format_ymd(d); }

// The day comes from the caller, not from d, so clamping does not carry over: with day 31,
// 2024-01-31 goes to 2024-02-29 and then to 2024-03-31. Days below 1 become 1. Results outside the
// supported years give none, which ends a walk.
std::optional<year_month_day> add_months_clamped(year_month_day d, int64_t months, int32_t day) {
  const int64_t base = static_cast<int64_t>(static_cast<int>(d.year())) * 12 +
                       (static_cast<int64_t>(static_cast<unsigned>(d.month())) - 1);
  int64_t total = 0;
  if (__builtin_add_overflow(base, months, &total)) return std::nullopt;
  int64_t new_year = total / 12;
  int64_t new_month0 = total % 12;
  // Division truncates toward zero, so a total of -1 gives year 0 and remainder -1; this turns it
  // into year -1, month index 11.
  if (new_month0 < 0) {
    new_month0 += 12;
    new_year -= 1;
  }
  if (new_year < INT32_MIN || new_year > INT32_MAX) return std::nullopt;
  if (new_year < static_cast<int>(date::year::min()) || new_year > static_cast<int>(date::year::max())) {
    return std::nullopt;
  }
  const date::year y{static_cast<int>(new_year)};
  const date::month m{static_cast<unsigned>(new_month0 + 1)};
  const unsigned length = static_cast<unsigned>(date::year_month_day_last{y, date::month_day_last{m}}.day());
  const unsigned target = static_cast<unsigned>(std::clamp<int64_t>(day, 1, length));
  const year_month_day out{y, m, date::day{target}};
  if (!representable(out)) return std::nullopt;
  return out;
}

std::vector<std::string> occurrence_dates(std::string_view start_date, std::optional<std::string_view> end_date,
                                          std::string_view frequency, int32_t interval_count,
                                          std::optional<int32_t> day_of_month, std::optional<int32_t> day_of_week,
                                          std::string_view window_start, std::string_view window_end) {
  const auto start = parse_date(start_date);
  const auto ws = parse_date(window_start);
  const auto we = parse_date(window_end);
  if (!start || !ws || !we) return {};
  const auto freq = frequency_from_text(frequency);
  if (!freq) return {};
  const int64_t n = interval_count < 1 ? 1 : interval_count;

  // An end date that does not parse leaves the series open, as a missing one does.
  Walk w{*ws, *we, end_date ? parse_date(*end_date) : std::nullopt, {}};

  switch (*freq) {
    case Frequency::kWeekly:
    case Frequency::kBiweekly: {
      year_month_day first = *start;
      if (day_of_week) {
        // The double modulo brings negative values into 0..6, Sunday being 0. The start then moves
        // forward to that weekday: from Wednesday 2024-05-01 with target 1, (1 + 7 - 3) % 7 = 5
        // days lead to Monday 2024-05-06.
        const unsigned target = static_cast<unsigned>(((*day_of_week % 7) + 7) % 7);
        const unsigned current = date::weekday{sys_days{*start}}.c_encoding();
        const auto moved = add_days(*start, static_cast<int64_t>((target + 7 - current) % 7));
        if (!moved) return {};
        first = *moved;
      }
      const int64_t step_days = (*freq == Frequency::kWeekly ? 7 : 14) * n;
      walk_stepped(w, first, [&](year_month_day d) { return add_days(d, step_days); });
      break;
    }
    case Frequency::kMonthly:
    case Frequency::kQuarterly:
    case Frequency::kYearly: {
      int32_t anchor = static_cast<int32_t>(static_cast<unsigned>(start->day()));
      std::optional<year_month_day> first = *start;
      if (day_of_month) {
        anchor = *day_of_month;
        first = add_months_clamped(*start, 0, anchor);
        // If the wanted day has already passed in the start month, the series begins one month
        // later, for quarterly and yearly rules too: start 2024-01-20 with day 10 begins on
        // 2024-02-10.
        if (first && *first < *start) first = add_months_clamped(*start, 1, anchor);
      }
      if (!first) return {};
      const int64_t months = (*freq == Frequency::kMonthly ? 1 : *freq == Frequency::kQuarterly ? 3 : 12) * n;
      walk_stepped(w, *first, [&](year_month_day d) { return add_months_clamped(d, months, anchor); });
      break;
    }
    case Frequency::kSemimonthly:
      walk_semimonthly(w, *start);
      break;
  }
  return std::move(w.out);
}

// Both lists must be in ascending order, because the cursor only moves forward and gaps are taken
// from list neighbours. Each old date that is gone from the new list is paired with its nearest
// unclaimed new neighbour, if close enough.
std::vector<std::pair<std::string, std::string>> match_override_dates(const std::vector<std::string>& old_dates,
                                                                      const std::vector<std::string>& new_dates) {
  struct Dated {
    const std::string* text;
    sys_days day;
  };
  // Texts that do not parse are skipped. The entries point into the caller's strings, so pairs
  // carry the texts as passed.
  auto parse_all = [](const std::vector<std::string>& texts) {
    std::vector<Dated> out;
    for (const std::string& t : texts) {
      if (auto d = parse_date(t)) out.push_back(Dated{&t, sys_days{*d}});
    }
    return out;
  };
  const std::vector<Dated> olds = parse_all(old_dates);
  const std::vector<Dated> news = parse_all(new_dates);
  std::vector<std::pair<std::string, std::string>> pairs;
  if (olds.empty() || news.empty()) return pairs;

  // The smaller distance from list[index] to its neighbours, when it has any.
  auto local_gap = [](const std::vector<Dated>& list, size_t index) -> std::optional<int64_t> {
    std::optional<int64_t> gap;
    if (index > 0) gap = day_distance(list[index].day, list[index - 1].day);
    if (index + 1 < list.size()) {
      const int64_t next = day_distance(list[index].day, list[index + 1].day);
      gap = gap ? std::min(*gap, next) : next;
    }
    return gap;
  };

  std::vector<bool> claimed(news.size(), false);
  size_t cursor = 0;
  for (size_t p = 0; p < olds.size(); ++p) {
    const sys_days a = olds[p].day;
    while (cursor < news.size() && news[cursor].day < a) ++cursor;
    // The date still exists under the new rule, so it needs no pair.
    if (cursor < news.size() && news[cursor].day == a) continue;

    std::optional<size_t> chosen;
    // Only the new dates on either side of the old one can be nearest. At cursor 0, cursor - 1
    // wraps around, hence the explicit test. On a tie the earlier date wins.
    for (size_t candidate : {cursor - 1, cursor}) {
      if ((candidate == cursor - 1 && cursor == 0) || candidate >= news.size() || claimed[candidate]) continue;
      if (!chosen || day_distance(news[candidate].day, a) < day_distance(news[*chosen].day, a)) chosen = candidate;
    }
    if (!chosen) continue;

    const int64_t distance = day_distance(news[*chosen].day, a);
    const auto old_gap = local_gap(olds, p);
    const auto new_gap = local_gap(news, *chosen);
    std::optional<int64_t> limit = old_gap;
    if (new_gap) limit = limit ? std::min(*limit, *new_gap) : *new_gap;
    // The move must be shorter than half the smallest neighbouring gap. In weekly lists a shift of
    // 2 days passes (4 < 7) and one of 4 does not (8 >= 7). This also refuses a new date that
    // equals another old date, as that lies at least one gap away. With a single date on each side
    // there is no limit.
    if (limit && 2 * distance >= *limit) continue;

    claimed[*chosen] = true;
    pairs.emplace_back(*olds[p].text, *news[*chosen].text);
  }
  return pairs;
}

}  // namespace quillora::services::occurrence_generator
