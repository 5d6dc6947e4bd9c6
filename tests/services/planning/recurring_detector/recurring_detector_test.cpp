// The recurring-charge detector on generated histories with a pinned today,
// and its reads and dismissals on a small ledger.
#include "services/planning/recurring_detector/recurring_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/access.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/projections/projection_engine.h"
#include "services/planning/recurring/recurring_fixture.h"

namespace quillora::services::recurring_detector {
namespace {

using testing::error_text;

// Checks how charges become suggestions, first on rows built in memory and then on rows read from
// a ledger. The in-memory tests make dates with by_gaps, turn them into rows with series and pass
// them to detect with an explicit today, so their results do not depend on the clock. The ledger
// tests store transactions, run detection over a window ending on a given day, and check how
// dismissals and bills affect later runs. The last of them turns a suggestion into a bill and
// follows it into the projections.
std::string shift(const std::string& date, int days) {
  // Counting in sys_days carries over month ends and leap days: two days after 2024-02-28 is
  // 2024-03-01. The date must parse, because the result is dereferenced unchecked.
  const date::sys_days d{*occurrence_generator::parse_date(date)};
  return occurrence_generator::format_date(date::year_month_day{d + date::days{days}});
}

// Rows of one payee in account 1, one per date.
std::vector<DetectionRow> series(const std::vector<std::string>& dates, double amount = -15.99,
                                 const std::string& payee = "Streamly") {
  std::vector<DetectionRow> rows;
  for (const auto& d : dates) rows.push_back({1, d, payee, std::nullopt, amount});
  return rows;
}

// Dates from `first` by the given gaps.
std::vector<std::string> by_gaps(const std::string& first, const std::vector<int>& gaps) {
  // The first date is included, so n gaps give n + 1 dates.
  std::vector<std::string> out{first};
  for (int g : gaps) out.push_back(shift(out.back(), g));
  return out;
}

// With both key sets left empty, no payee is covered or dismissed.
std::vector<RecurringSuggestion> detect(const std::vector<DetectionRow>& rows, const std::string& today,
                                        const PayeeKeys& bills = {}, const PayeeKeys& dismissed = {}) {
  return detect_recurring_series(rows, bills, dismissed, today);
}

TEST(RecurringDetector, FindsMonthlyYearlyAndWeeklySeriesWithTheirAnchors) {
  // The gaps are 31, 29, 31, 30 and 31 days, with a median of 31. Adding that to 2024-06-15 would
  // give 07-16, so the expected 07-15 shows that the next date follows the day of the month.
  auto monthly = detect(series({"2024-01-15", "2024-02-15", "2024-03-15", "2024-04-15", "2024-05-15", "2024-06-15"}),
                        "2024-06-20");
  ASSERT_EQ(monthly.size(), 1u);
  EXPECT_EQ(monthly[0].frequency, "monthly");
  EXPECT_EQ(monthly[0].day_of_month, 15);
  EXPECT_EQ(monthly[0].day_of_week, std::nullopt);
  EXPECT_EQ(monthly[0].next_due_date, "2024-07-15");
  EXPECT_EQ(monthly[0].occurrence_count, 6);
  EXPECT_EQ(monthly[0].median_interval_days, 31);
  EXPECT_EQ(monthly[0].first_date, "2024-01-15");
  EXPECT_EQ(monthly[0].last_date, "2024-06-15");
  EXPECT_EQ(monthly[0].amount, -15.99);
  EXPECT_EQ(monthly[0].interval_count, 1);

  // A single gap is enough for a yearly series. It is 366 days because it spans 29 February 2024.
  auto yearly = detect(series({"2023-06-30", "2024-06-30"}), "2024-07-10");
  ASSERT_EQ(yearly.size(), 1u);
  EXPECT_EQ(yearly[0].frequency, "yearly");
  EXPECT_EQ(yearly[0].occurrence_count, 2);
  EXPECT_EQ(yearly[0].median_interval_days, 366);
  EXPECT_EQ(yearly[0].day_of_month, 28);
  EXPECT_EQ(yearly[0].next_due_date, "2025-06-28");  // on the proposed schedule's own day
  // Two dates a month apart also make one gap, but that is not enough for a monthly series.
  EXPECT_TRUE(detect(series({"2024-05-31", "2024-06-30"}), "2024-07-10").empty());

  auto weekly = detect(series({"2024-03-01", "2024-03-08", "2024-03-15"}), "2024-03-20");
  ASSERT_EQ(weekly.size(), 1u);
  EXPECT_EQ(weekly[0].frequency, "weekly");
  // Weekdays count from Sunday as 0, so Friday is 5.
  EXPECT_EQ(weekly[0].day_of_week, 5);
  EXPECT_EQ(weekly[0].day_of_month, std::nullopt);
  EXPECT_EQ(weekly[0].next_due_date, "2024-03-22");
  // Horizon 2024-03-14 lies before today.
  EXPECT_TRUE(detect(series({"2024-02-16", "2024-02-23", "2024-03-01"}), "2024-03-20").empty());
  // Sunday's 0 has to come back as a value, not be taken for a missing weekday.
  auto sunday = detect(series({"2024-03-03", "2024-03-10", "2024-03-17"}), "2024-03-20");
  ASSERT_EQ(sunday.size(), 1u);
  EXPECT_EQ(sunday[0].day_of_week, 0);
  // A today that does not parse gives no suggestions.
  EXPECT_TRUE(detect(series({"2024-03-01"}), "not a date").empty());
}

TEST(RecurringDetector, SignAndGapThresholds) {
  const auto weekly = by_gaps("2024-01-05", {7, 7, 7});
  // Takes the first `negatives` weekly charges and adds one positive row for the same payee, so
  // the argument sets the share of negative rows.
  auto with_positive = [&](int negatives) {
    std::vector<DetectionRow> rows = series(std::vector<std::string>(weekly.begin(), weekly.begin() + negatives));
    rows.push_back({1, "2024-02-20", "Streamly", std::nullopt, 5.0});
    return detect(rows, "2024-02-01");
  };
  const auto four = with_positive(4);
  ASSERT_EQ(four.size(), 1u);
  // Four negative rows out of five is exactly 0.8, which is enough. The positive row is left out
  // of the count.
  EXPECT_EQ(four[0].occurrence_count, 4);
  EXPECT_TRUE(with_positive(3).empty());  // 3 < 4 x 0.8

  // An empty frequency means that no suggestion is expected. A few stray gaps are tolerated: in
  // {7, 7, 7, 30} three of four gaps are weekly and the series is found, while in {7, 7, 30, 30,
  // 7} the median is still 7 but only three of five fit, and it is not. Gaps of {10, 10} are
  // regular but match no frequency.
  const struct {
    std::vector<int> gaps;
    const char* frequency;
  } cases[] = {{{7, 7, 7, 30}, "weekly"}, {{7, 7, 30, 30, 7}, ""}, {{30, 31, 29}, "monthly"},
               {{10, 10}, ""},            {{14, 14}, "biweekly"},  {{91, 92}, "quarterly"}};
  for (const auto& c : cases) {
    const auto dates = by_gaps("2023-01-02", c.gaps);
    // Today is the day after the last charge, so no series is dropped for being stale.
    const auto found = detect(series(dates), shift(dates.back(), 1));
    ASSERT_EQ(found.size(), c.frequency[0] ? 1u : 0u) << ::testing::PrintToString(c.gaps);
    if (!found.empty()) {
      EXPECT_EQ(found[0].frequency, c.frequency);
    }
  }
}

TEST(RecurringDetector, AmountIsTheMedianOfTheLatestSixDaysAndVariesAboveFivePercent) {
  // Places the amounts 30 days apart, oldest first, with today on the last date, so the position
  // in the list decides which ones are the latest six.
  auto with_amounts = [](std::vector<double> amounts) {
    const auto dates = by_gaps("2024-01-10", std::vector<int>(amounts.size() - 1, 30));
    std::vector<DetectionRow> rows;
    for (size_t i = 0; i < dates.size(); ++i) rows.push_back({1, dates[i], "Power", std::nullopt, amounts[i]});
    return detect(rows, dates.back());
  };
  // 10.60 is 6 % above the median of 10.00, just over the limit.
  const auto varies = with_amounts({10.00, 10.00, 10.60});
  ASSERT_EQ(varies.size(), 1u);
  EXPECT_EQ(varies[0].amount, 10.00);
  EXPECT_TRUE(varies[0].amount_varies);
  const auto steady = with_amounts({10.00, 10.00, 10.50});
  ASSERT_EQ(steady.size(), 1u);
  EXPECT_FALSE(steady[0].amount_varies);  // exactly 5 % is not more

  // The median of all eight would be -10 as well. It is amount_varies staying false that shows the
  // two old -100 charges were left out.
  const auto eight = with_amounts({-100, -100, -10, -10, -10, -10, -10, -10});
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(eight[0].amount, -10);
  EXPECT_FALSE(eight[0].amount_varies);

  // Two rows on one day count as one date at their mean.
  std::vector<DetectionRow> rows = series({"2024-01-10", "2024-02-10", "2024-03-10"}, -10);
  // The day's mean is -15, so the three daily amounts are -10, -10 and -15, with a median of -10.
  rows.push_back({1, "2024-03-10", "Streamly", std::nullopt, -20});
  const auto mean = detect(rows, "2024-03-11");
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_EQ(mean[0].occurrence_count, 3);
  EXPECT_EQ(mean[0].amount, -10);
}

TEST(RecurringDetector, CategoryCountsEveryDateAndTiesGoToTheLatest) {
  // Seven gaps make eight dates. Category 7 takes the first four and category 8 the next three,
  // and the last has none. Counting only the latest six would give two against three and choose 8.
  const auto dates = by_gaps("2024-01-10", std::vector<int>(7, 30));
  std::vector<DetectionRow> rows = series(dates);
  for (int i = 0; i < 4; ++i) rows[i].category_id = 7;
  for (int i = 4; i < 7; ++i) rows[i].category_id = 8;
  auto found = detect(rows, dates.back());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].category_id, 7);  // four of eight dates, only two of the latest six

  // Each category has two dates, so the count cannot decide, and 2 wins because it is on the last
  // date.
  std::vector<DetectionRow> tied = series(by_gaps("2024-01-10", {30, 30, 30}));
  tied[0].category_id = tied[2].category_id = 1;
  tied[1].category_id = tied[3].category_id = 2;
  found = detect(tied, tied.back().date);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].category_id, 2);
  EXPECT_EQ(detect(series({"2024-01-10", "2025-01-10"}), "2025-01-11")[0].category_id, std::nullopt);
}

TEST(RecurringDetector, CoveredAndDismissedPayeesAndTheOrderOfSuggestions) {
  const auto dates = by_gaps("2024-01-10", {30, 30});
  std::vector<DetectionRow> rows;
  for (auto [payee, amount] : {std::pair{"Gym", -15.99}, {"Rent", -120.0}, {"Tip", 40.0}, {"Salary", 2500.0},
                               {"  ÉCOLE ", -30.0}, {"", -1.0}}) {
    for (const auto& d : dates) rows.push_back({1, d, payee, std::nullopt, amount});
  }
  auto found = detect(rows, dates.back());
  // Six payees go in and five come out: the blank payee makes no series.
  ASSERT_EQ(found.size(), 5u);
  std::vector<double> amounts;
  for (const auto& s : found) amounts.push_back(s.amount);
  // Outgoing series come before incoming ones, each group with the largest amount first.
  EXPECT_EQ(amounts, (std::vector<double>{-120, -30, -15.99, 2500, 40}));
  EXPECT_EQ(found[1].payee, "  ÉCOLE ");  // the row's own text

  // Keys pair an account with a normalised payee. "École" covers "  ÉCOLE " and the dismissal
  // removes Tip, but the "gym" key belongs to account 2, so Gym in account 1 stays.
  found = detect(rows, dates.back(), {{1, payee_key("École")}, {2, "gym"}}, {{1, payee_key(" TIP\t")}});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].payee, "Rent");
  EXPECT_EQ(found[1].payee, "Gym");
  EXPECT_EQ(found[2].payee, "Salary");
}

// The median accepts unsorted input, averages the middle two of an even count and gives 0 for an
// empty list. The payee key also trims no-break and ideographic spaces, and lower-cases accented
// letters.
TEST(RecurringDetector, MedianOfEvenAndOddCounts) {
  EXPECT_EQ(median({}), 0);
  EXPECT_EQ(median({3, 1, 2}), 2);
  EXPECT_EQ(median({30, 31}), 30.5);
  EXPECT_EQ(payee_key("\u00a0 Café\u3000"), "café");
  EXPECT_EQ(payee_key("ÉCOLE"), "école");
}

class DetectorLedgerTest : public testing::RecurringTest {
 protected:
  void charges(int64_t account, const std::string& payee, const std::vector<std::string>& dates, double amount) {
    for (const auto& d : dates) add_transaction(account, d, amount, payee);
  }
  // Reads the window of kWindowDays that ends on the given day. A failed run is recorded as a test
  // failure and returns an empty list, so a test that expects no suggestions still fails on an
  // error.
  std::vector<RecurringSuggestion> run(const std::string& today) {
    auto r = run_recurring_detection(db(), shift(today, -kWindowDays), today);
    EXPECT_TRUE(r.ok()) << error_text(r);
    return r.ok() ? r.value() : std::vector<RecurringSuggestion>{};
  }
};

TEST_F(DetectorLedgerTest, ADismissalInAnyCaseAndSpacingStopsTheSeriesForItsAccountOnly) {
  const auto dates = by_gaps("2024-01-10", {30, 30, 30});
  charges(a, "NetFlix", dates, -15.99);
  charges(b, "Netflix", dates, -15.99);
  // The same payee in two accounts makes two separate series.
  ASSERT_EQ(run("2024-04-15").size(), 2u);
  EXPECT_EQ(run("2024-04-15")[0].account_name, "Checking");

  EXPECT_EQ(error_text(dismiss_recurring_suggestion(db(), a, "  NETFLIX ")), "");
  EXPECT_EQ(error_text(dismiss_recurring_suggestion(db(), a, "netflix")), "");
  // Both spellings reduce to the same key, so the second dismissal succeeds without adding a row.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_suggestion_dismissals"), 1);
  const auto left = run("2024-04-15");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].account_id, b);

  EXPECT_EQ(error_text(dismiss_recurring_suggestion(db(), 999, "x")), "Not found: Account 999 not found");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_suggestion_dismissals"), 1);
}

TEST_F(DetectorLedgerTest, AnActiveBillCoversItsPayeeBeyondAscii) {
  const auto dates = by_gaps("2024-01-10", {30, 30, 30});
  charges(a, "école", dates, -30);
  // The bill starts after the day of the run, yet it already covers its payee.
  NewRecurringBill in = bill(a, "2024-05-09");
  in.payee = "ÉCOLE";
  create(in);
  EXPECT_TRUE(run("2024-04-15").empty());
}

TEST_F(DetectorLedgerTest, TheWindowAndTheRowsThatAreNeverCandidates) {
  const std::string today = "2026-03-01";
  const std::string start = shift(today, -kWindowDays);
  // The two dates are 365 days apart and would make a yearly series, but with the first outside
  // the window only one charge is left.
  charges(a, "Old", {shift(start, -1), shift(start, 364)}, -9);  // the first is outside
  // The window includes its first day, so both charges count.
  charges(a, "Edge", {start, shift(start, 365)}, -9);
  // These rows are also 365 days apart, so it is not their spacing that keeps them out but their
  // being uncleared bank imports.
  exec("INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
       "VALUES (?1, ?2, 'Pending', -5, 'imported', 'uncleared', 'F1'), (?1, ?3, 'Pending', -5, 'imported', "
       "'uncleared', 'F2')",
       {a, shift(today, -365), today});
  const auto found = run(today);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payee, "Edge");
}

TEST_F(DetectorLedgerTest, ASuggestionBecomesABillThatStartsOnItsNextDueDate) {
  // Charges on the 1st with a 31-day median: the next one is the 1st again.
  charges(a, "Insurer", {"2024-08-01", "2024-09-01", "2024-10-01", "2024-11-01"}, -42);
  const auto found = run("2024-11-20");
  ASSERT_EQ(found.size(), 1u);
  const RecurringSuggestion& s = found[0];
  EXPECT_EQ(s.median_interval_days, 31);
  // Counting the 31-day median from 2024-11-01 would give 12-02, so the date has to come from
  // day_of_month.
  EXPECT_EQ(s.next_due_date, "2024-12-01");
  NewRecurringBill in = bill(s.account_id, s.next_due_date, s.frequency, s.amount);
  in.payee = s.payee;
  in.day_of_month = s.day_of_month;
  in.day_of_week = s.day_of_week;
  const int64_t id = create(in);
  auto occ = db::with_conn(db(), [&](db::Connection& c) {
    return projections::query_projection_bills(c, a, "2024-11-01", "2025-02-28");
  });
  ASSERT_TRUE(occ.ok()) << error_text(occ);
  std::vector<std::string> dates;
  // Keeps only the new bill's occurrences in case the query returns others.
  for (const auto& o : *occ)
    if (o.recurring_bill_id == id) dates.push_back(o.date);
  // The query starts on 2024-11-01, before the bill does. The charge already made that day must
  // not be projected again.
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-12-01", "2025-01-01", "2025-02-01"}));
  EXPECT_TRUE(run("2024-11-20").empty());  // the bill covers it now
}

}  // namespace
}  // namespace quillora::services::recurring_detector
