/*
 * Suggests recurring bills by looking for regular spacing in past transactions.
 * load_detection_inputs reads the candidate rows together with the keys of active bills and
 * dismissed suggestions; detect_recurring_series groups the rows by account and payee key, drops
 * groups already covered or dismissed, and has detect_one judge each of the rest. Bills,
 * dismissals and rows must share the key made by payee_key, or a dismissed payee would be
 * suggested again. The detection works on loaded data alone, with today passed in, and account
 * names are added at the end by run_recurring_detection.
 */
#include "services/planning/recurring_detector/recurring_detector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <set>

#include "db/access.h"
#include "db/connection.h"
#include "db/row.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"

namespace quillora::services::recurring_detector {
namespace {

namespace og = occurrence_generator;

// 2^-52: below it an amount counts as zero for the spread test.
constexpr double kEpsilon = 2.220446049250313e-16;

// A frequency and the range of median gaps, in days with both ends included, that is read as that
// frequency.
struct Band {
  const char* frequency;
  double low;
  double high;
};
// The ranges do not touch, so a median between two of them, such as 10 days, yields no suggestion.
// A charge every 15 days falls under biweekly, as semimonthly has no band.
constexpr Band kBands[] = {
    {"weekly", 6, 8}, {"biweekly", 12, 16}, {"monthly", 26, 35}, {"quarterly", 80, 100}, {"yearly", 330, 400},
};

// All charges of one calendar day merged into one point, so that several on a day do not produce
// gaps of zero.
struct ChargeDay {
  date::sys_days date;
  double mean = 0;
  std::string payee;
  std::optional<std::int64_t> category_id;
};

double round_half_away(double x) { return std::round(x); }

bool is_weekday_series(std::string_view frequency) { return frequency == "weekly" || frequency == "biweekly"; }

// The first date of the proposed schedule's own series after the last charge
// and not before today, so a bill created from the suggestion starts on it.
std::optional<std::string> next_due_on_schedule(const RecurringSuggestion& s, date::sys_days last,
                                                date::sys_days today) {
  date::year_month_day start{last};
  // The start moves to the proposed day within the month of the last charge: a last charge on
  // 2024-01-31 with day 28 gives 2024-01-28. The cap of 28 in detect_one makes this a real date in
  // each month.
  if (s.day_of_month) start = start.year() / start.month() / date::day{static_cast<unsigned>(*s.day_of_month)};
  // The day after the last charge keeps that charge from being proposed again, and today keeps the
  // result from lying in the past.
  const date::sys_days from = std::max(last + date::days{1}, today);
  const auto first_in = [&](std::int64_t days) {
    return og::occurrence_dates(og::format_date(start), std::nullopt, s.frequency, 1, s.day_of_month, s.day_of_week,
                                og::format_date(date::year_month_day{from}),
                                og::format_date(date::year_month_day{from + date::days{days}}));
  };
  // A window one period long almost always holds the next date; listing
  // the whole 800 days for every suggestion costs more than the detection.
  auto dates = first_in(s.median_interval_days + 31);
  if (dates.empty()) dates = first_in(800);
  if (dates.empty()) return std::nullopt;
  return dates.front();
}

// Runs a chain of tests, from cheap to costly, and returns nothing at the first that fails: one
// dominant sign, at least two distinct days, a median gap inside a band, enough gaps in that band,
// and a last charge recent enough. Only then is the suggestion filled in.
std::optional<RecurringSuggestion> detect_one(std::int64_t account_id, const std::vector<const DetectionRow*>& rows,
                                              date::sys_days today) {
  int positives = 0, negatives = 0;
  for (const DetectionRow* r : rows) {
    if (r->amount > 0) ++positives;
    if (r->amount < 0) ++negatives;
  }
  if (positives == 0 && negatives == 0) return std::nullopt;
  const bool inflow = positives >= negatives;
  const int dominant = std::max(positives, negatives);
  // At least 80% of the nonzero rows must share a sign: 8 charges and 2 refunds pass, 7 and 3 do
  // not. An even split always fails here, so the tie rule above never decides a result.
  if (static_cast<double>(positives + negatives) * 0.8 > static_cast<double>(dominant)) return std::nullopt;

  // Rows of the dominant sign per distinct date, in input order.
  std::map<date::sys_days, std::vector<const DetectionRow*>> by_date;
  std::string_view last_text;
  std::optional<date::year_month_day> last_parsed;
  for (const DetectionRow* r : rows) {
    if (inflow ? !(r->amount > 0) : !(r->amount < 0)) continue;
    // Rows arrive by date, so most share the previous row's date text.
    if (r->date != last_text || last_text.data() == nullptr) {
      // The view borrows the row's text, which outlives the loop. An unparsable date is remembered
      // too, so later rows with the same text are skipped without another parse.
      last_text = r->date;
      last_parsed = og::parse_date(r->date);
    }
    if (!last_parsed) continue;
    by_date[date::sys_days{*last_parsed}].push_back(r);
  }
  std::vector<ChargeDay> days;
  // The map yields days in ascending order, which the gaps below depend on. A day with charges of
  // 10 and 20 becomes one point of 15, with payee and category taken from its last row.
  for (const auto& [d, of_day] : by_date) {
    double sum = 0;
    for (const DetectionRow* r : of_day) sum += r->amount;
    days.push_back({d, sum / static_cast<double>(of_day.size()), of_day.back()->payee, of_day.back()->category_id});
  }
  const std::size_t n = days.size();
  if (n < 2) return std::nullopt;

  std::vector<double> gaps;
  for (std::size_t i = 1; i < n; ++i) gaps.push_back(static_cast<double>((days[i].date - days[i - 1].date).count()));
  // The median is hardly moved by a missed charge: gaps of 31, 30, 61 and 31 days still give 31,
  // where the mean would be over 38 and outside the monthly band.
  const double m = median(gaps);
  const Band* band = nullptr;
  for (const Band& b : kBands) {
    if (b.low <= m && m <= b.high) {
      band = &b;
      break;
    }
  }
  if (!band) return std::nullopt;
  // Two days give a single gap, which is accepted as evidence only for a yearly charge; the
  // shorter frequencies need three days or more.
  if (n == 2 && std::string_view(band->frequency) != "yearly") return std::nullopt;
  int in_band = 0;
  for (double g : gaps)
    if (band->low <= g && g <= band->high) ++in_band;
  // At least 70% of the gaps must lie in the band, so that a fitting median alone is not enough:
  // of 4 gaps, 3 suffice and 2 do not.
  if (static_cast<double>(n - 1) * 0.7 > static_cast<double>(in_band)) return std::nullopt;

  const date::sys_days last = days.back().date;
  // A series counts as ended once 1.8 median gaps have passed without a charge. With a median of
  // 30 the allowance is 54 days, so a last charge on 2024-01-01 is still suggested on 2024-02-24
  // but not the day after.
  const auto horizon = last + date::days{static_cast<std::int64_t>(round_half_away(1.8 * m))};
  if (horizon < today) return std::nullopt;

  std::vector<double> recent;
  // Only the last six days set the amount, so an old price drops out: with 9 days the loop starts
  // at index 3, with 4 at index 0.
  for (std::size_t i = n - std::min<std::size_t>(6, n); i < n; ++i) recent.push_back(days[i].mean);
  // Rounded to two decimals by scaling to hundredths; the sign is kept, so outflows stay negative.
  const double amount = round_half_away(median(recent) * 100.0) / 100.0;
  const auto [lo, hi] = std::minmax_element(recent.begin(), recent.end());
  const double spread = (*hi - *lo) / std::fabs(amount);

  RecurringSuggestion s;
  s.account_id = account_id;
  s.payee = days.back().payee;
  s.amount = amount;
  // The amount can round to zero, so its size is tested before the spread is used. Amounts of 10,
  // 10 and 10.40 spread by 0.04 and count as fixed; with 10.60 in place of 10.40 the spread is
  // 0.06 and the amount varies.
  s.amount_varies = std::fabs(amount) > kEpsilon && spread > 0.05;
  s.frequency = band->frequency;
  s.interval_count = 1;

  std::map<std::int64_t, int> counts;
  for (const ChargeDay& d : days)
    if (d.category_id) ++counts[*d.category_id];
  int highest = 0;
  for (const auto& [id, count] : counts) highest = std::max(highest, count);
  // Walking backwards settles a tie in favour of the category used most recently. If no day has a
  // category, highest is 0 and the suggestion carries none.
  for (auto it = days.rbegin(); it != days.rend() && highest > 0; ++it) {
    if (it->category_id && counts[*it->category_id] == highest) {
      s.category_id = it->category_id;
      break;
    }
  }

  const date::year_month_day last_ymd{last};
  // Exactly one of the two day fields is set, as the frequency requires. Weekdays count from 0 for
  // Sunday, and the day of the month is capped at 28 so that it exists in February too.
  if (is_weekday_series(s.frequency)) {
    s.day_of_week = static_cast<std::int32_t>(date::weekday{last}.c_encoding());
  } else {
    s.day_of_month = std::min(static_cast<std::int32_t>(static_cast<unsigned>(last_ymd.day())), 28);
  }

  s.first_date = og::format_date(date::year_month_day{days.front().date});
  s.last_date = og::format_date(last_ymd);
  s.occurrence_count = static_cast<std::int32_t>(n);
  s.median_interval_days = static_cast<std::int64_t>(round_half_away(m));
  // Must come after the frequency, the day fields and the median interval are set, since
  // next_due_on_schedule reads them from s.
  if (auto next = next_due_on_schedule(s, last, today)) {
    s.next_due_date = std::move(*next);
  } else {
    // Without a date from the schedule, the last charge is stepped forward by the median gap until
    // it reaches today. The minimum of one day makes each step advance, and kMaxSteps bounds the
    // loop.
    const date::days step{std::max<std::int64_t>(s.median_interval_days, 1)};
    date::sys_days due = last + step;
    for (int i = 0; due < today && i < og::kMaxSteps; ++i) due += step;
    s.next_due_date = og::format_date(date::year_month_day{due});
  }
  return s;
}

}  // namespace

// Trims before folding case, so "Gym" and " gym " share a key. Dismissals are stored in this form,
// so changing the function would stop stored ones from matching.
std::string payee_key(std::string_view payee) { return platform::to_lower(platform::trim_white_space(payee)); }

// Takes its values by copy because it sorts them, leaving the caller's order alone. An even count
// averages the middle two, so 30 and 31 give 30.5; an empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) * 0.5;
}

// Returns an empty list when today does not parse. The groups hold pointers into rows, so rows
// must stay unchanged for the whole call.
std::vector<RecurringSuggestion> detect_recurring_series(const std::vector<DetectionRow>& rows,
                                                         const PayeeKeys& bill_keys, const PayeeKeys& dismissal_keys,
                                                         const std::string& today) {
  std::vector<RecurringSuggestion> out;
  const auto today_ymd = og::parse_date(today);
  if (!today_ymd) return out;
  const std::set<std::pair<std::int64_t, std::string>> covered(bill_keys.begin(), bill_keys.end());
  const std::set<std::pair<std::int64_t, std::string>> dismissed(dismissal_keys.begin(), dismissal_keys.end());

  // A window holds thousands of rows per payee: key each distinct raw payee
  // once, since the Unicode fold dominates the grouping.
  std::unordered_map<std::string_view, const std::string*> keys;
  using GroupKey = std::pair<std::int64_t, const std::string*>;
  // Compares the text behind the pointers and not the pointers themselves: two spellings of a
  // payee own separate key strings with equal text and must land in one group.
  const auto by_account_then_key = [](const GroupKey& x, const GroupKey& y) {
    return x.first != y.first ? x.first < y.first : *x.second < *y.second;
  };
  std::map<GroupKey, std::vector<const DetectionRow*>, decltype(by_account_then_key)> groups(by_account_then_key);
  // Each key is allocated on its own so that its address survives growth of the vector; keys and
  // groups both hold such pointers.
  std::vector<std::unique_ptr<std::string>> key_store;
  for (const DetectionRow& r : rows) {
    auto [it, fresh] = keys.try_emplace(r.payee, nullptr);
    if (fresh) it->second = key_store.emplace_back(std::make_unique<std::string>(payee_key(r.payee))).get();
    const std::string& key = *it->second;
    // A payee that trims to nothing names no one, and grouping such rows would mix unrelated
    // transactions.
    if (key.empty()) continue;
    groups[{r.account_id, &key}].push_back(&r);
  }
  for (const auto& [group_key, group] : groups) {
    const std::pair<std::int64_t, std::string> key{group_key.first, *group_key.second};
    if (covered.contains(key) || dismissed.contains(key)) continue;
    if (auto s = detect_one(key.first, group, date::sys_days{*today_ymd})) out.push_back(std::move(*s));
  }

  // Outflows come first, then inflows, each from the largest size to the smallest, with the
  // payee's text settling equal amounts. An order of -50, -10, 200, 30 is typical.
  std::stable_sort(out.begin(), out.end(), [](const RecurringSuggestion& x, const RecurringSuggestion& y) {
    const bool xo = x.amount < 0, yo = y.amount < 0;
    if (xo != yo) return xo;
    const double xa = xo ? std::fabs(x.amount) : x.amount;
    const double ya = yo ? std::fabs(y.amount) : y.amount;
    if (xa != ya) return xa > ya;
    return x.payee < y.payee;
  });
  return out;
}

Result<DetectionInputs> load_detection_inputs(db::Connection& conn, const std::string& window_start) {
  DetectionInputs in;
  // Transfers and rows already tied to a recurring bill are left out, since neither calls for a
  // new suggestion. The order by date and id matters: detect_one reuses the previous row's parsed
  // date and takes the last row of a day for its payee and category.
  in.candidates = QTRY(conn.query_map(
      "SELECT t.account_id, t.date, t.payee, t.category_id, t.amount\n"
      "             FROM transactions t\n"
      "             JOIN accounts a ON a.id = t.account_id\n"
      "             WHERE a.is_active = 1\n"
      "               AND t.date >= ?1\n"
      "               AND t.amount != 0\n"
      "               AND NOT (t.source = 'imported' AND t.status = 'uncleared'\n"
      "                        AND t.bank_transaction_id IS NOT NULL)\n"
      "               AND t.transfer_transaction_id IS NULL\n"
      "               AND t.transfer_account_name IS NULL\n"
      "               AND t.recurring_bill_id IS NULL\n"
      "             ORDER BY t.date ASC, t.id ASC",
      {window_start}, [](const db::Row& r) {
        return DetectionRow{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                            r.get<std::optional<std::int64_t>>(3), r.get<double>(4)};
      }));
  // Bill payees are keyed here, by the same function as rows and
  // dismissals; SQL's lower(trim()) knows only ASCII.
  in.active_bill_keys = QTRY(conn.query_map(
      "SELECT account_id, payee FROM recurring_bills\n"
      "             WHERE is_active = 1",
      {}, [](const db::Row& r) { return std::make_pair(r.get<std::int64_t>(0), payee_key(r.get<std::string>(1))); }));
  // payee_lower is used as stored, because dismiss_recurring_suggestion already wrote it through
  // payee_key.
  in.dismissals = QTRY(conn.query_map("SELECT account_id, payee_lower FROM recurring_suggestion_dismissals", {},
                                      [](const db::Row& r) {
                                        return std::make_pair(r.get<std::int64_t>(0), r.get<std::string>(1));
                                      }));
  const auto names = QTRY(conn.query_map("SELECT id, name FROM accounts WHERE is_active = 1", {}, [](const db::Row& r) {
    return std::make_pair(r.get<std::int64_t>(0), r.get<std::string>(1));
  }));
  for (const auto& [id, name] : names) in.account_names.insert_or_assign(id, name);
  return in;
}

// The callback only loads, and the detection runs after with_conn has returned, so the analysis is
// not done inside the connection callback.
Result<std::vector<RecurringSuggestion>> run_recurring_detection(const db::Database& db,
                                                                 const std::string& window_start,
                                                                 const std::string& today) {
  const DetectionInputs in =
      QTRY(db::with_conn(db, [&](db::Connection& conn) { return load_detection_inputs(conn, window_start); }));
  auto out = detect_recurring_series(in.candidates, in.active_bill_keys, in.dismissals, today);
  for (RecurringSuggestion& s : out) {
    // detect_one knows only the account id, so the name is filled in here; an id without a loaded
    // name leaves the field as it was.
    if (auto it = in.account_names.find(s.account_id); it != in.account_names.end()) s.account_name = it->second;
  }
  return out;
}

Result<std::vector<RecurringSuggestion>> detect_recurring_charges(const db::Database& db) {
  const std::string today = platform::local_today();
  // The parse result is dereferenced without a test, which relies on local_today returning text in
  // the form parse_date accepts. The window then reaches kWindowDays back from that same day, so
  // both dates stem from one reading of the clock.
  const date::sys_days day{*og::parse_date(today)};
  return run_recurring_detection(db, og::format_date(date::year_month_day{day - date::days{kWindowDays}}), today);
}

Result<void> dismiss_recurring_suggestion(const db::Database& db, std::int64_t account_id, const std::string& payee) {
  const std::string key = payee_key(payee);
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // Checked first so that an unknown account gets a clear not-found error before anything is
    // written.
    const bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {account_id},
                                            [](const db::Row& r) { return r.get<std::int64_t>(0) != 0; }));
    if (!exists) return AppError::not_found(fmt::format("Account {} not found", account_id));
    // OR IGNORE lets a repeated dismissal that meets a uniqueness constraint succeed without a
    // second row.
    QTRY(conn.execute("INSERT OR IGNORE INTO recurring_suggestion_dismissals (account_id, payee_lower) VALUES (?1, ?2)",
                      {account_id, key}));
    return {};
  });
}

}  // namespace quillora::services::recurring_detector
