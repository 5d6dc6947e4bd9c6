// The budget forecast in whole cents: the pure spreading over a pinned
// today, the ledger reads behind it, and its place in the projection.
#include "services/planning/projections/budget_forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/access.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/planning/recurring/recurring_fixture.h"

namespace quillora::services::projections {
namespace {

using testing::error_text;

// Dereferences the result unchecked, so the text must be a real calendar date.
date::year_month_day ymd(const char* text) { return *occurrence_generator::parse_date(text); }

// A forecast of the given months with one budgeted category (id 1).
BudgetForecast one_category(std::vector<const char*> months, std::int64_t budget, std::int64_t spent = 0) {
  // Amounts are in cents, and months must not be empty because front() is read below.
  BudgetForecast f;
  for (const char* m : months) {
    const auto first = ymd((std::string(m) + "-01").c_str());
    const date::sys_days last{first.year() / first.month() / date::last};
    f.months.push_back({m, date::sys_days{first}, last});
  }
  // The budget is entered for the first month only; any later month gets it by carrying forward.
  f.budgets[1][months.front()] = budget;
  if (spent) f.spent[{months.front(), 1}] = spent;
  return f;
}

TEST(BudgetSpendByDay, SpreadsWhatIsLeftOverTheRestOfTheMonth) {
  // A day gets the smaller of two shares: what is left, or the budget's even share of the month.
  // 300.00 over 30 days caps the ten days from the 21st at 100.00, so 10.00 each and not 30.00.
  // With 250.00 spent, the 50.00 left gives 5.00. In July 10000 cents over 31 days is 322 each,
  // and the 18 left over go to the 31st, making 3.40; a forecast ending on the 30th does not show
  // them.
  const struct {
    const char* name;
    BudgetForecast forecast;
    const char* today;
    const char* end;
    size_t days;
    double per_day;
    double last_day;
  } cases[] = {
      {"300.00 from the 21st", one_category({"2025-06"}, 30000), "2025-06-21", "2025-06-30", 10, 10.00, 10.00},
      {"250.00 already spent", one_category({"2025-06"}, 30000, 25000), "2025-06-21", "2025-06-30", 10, 5.00, 5.00},
      {"rest on the last day", one_category({"2025-07"}, 10000), "2025-07-01", "2025-07-31", 31, 3.22, 3.40},
      {"rest past the end", one_category({"2025-07"}, 10000), "2025-07-01", "2025-07-30", 30, 3.22, 3.22},
      {"over budget", one_category({"2025-06"}, 30000, 35000), "2025-06-21", "2025-06-30", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto days = budget_spend_by_day(c.forecast, ymd(c.today), ymd(c.end));
    ASSERT_EQ(days.size(), c.days) << c.name;
    // An overspent budget gives no days at all, so there is no front or back to look at.
    if (days.empty()) continue;
    EXPECT_EQ(days.front().first, c.today) << c.name;
    EXPECT_DOUBLE_EQ(days.front().second, c.per_day) << c.name;
    EXPECT_EQ(days.back().first, c.end) << c.name;
    EXPECT_DOUBLE_EQ(days.back().second, c.last_day) << c.name;
  }
}

TEST(BudgetSpendByDay, ABudgetCarriesForwardIntoLaterMonthsOfTheForecast) {
  BudgetForecast f = one_category({"2025-06", "2025-07", "2025-08"}, 31000);
  f.spent[{"2025-07", 1}] = 31000;  // July is spent in full
  const auto days = budget_spend_by_day(f, ymd("2025-06-30"), ymd("2025-08-31"));
  // July adds no entries, not even zero ones, so August 1 follows June 30 directly.
  ASSERT_EQ(days.size(), 32u);  // June 30 and every day of August
  EXPECT_EQ(days[0].first, "2025-06-30");
  EXPECT_DOUBLE_EQ(days[0].second, 10.33);  // one day of thirty: cap 1033
  EXPECT_EQ(days[1].first, "2025-08-01");
  // The carried 31000 cents over the 31 days of August.
  EXPECT_DOUBLE_EQ(days[1].second, 10.00);
  EXPECT_EQ(month_category_forecast(f, "2025-05").size(), 0u);
}

class BudgetForecastLedgerTest : public testing::RecurringTest {
 protected:
  // The table holds whole currency units, while the forecast works in cents: 300 here is 30000
  // there.
  void budget(int64_t category, const std::string& month, double amount) {
    exec("INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)", {category, month, amount});
  }
  // Replaces an earlier value, so one test can switch the setting several times.
  void setting(const std::string& value) {
    exec("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES ('budget_forecast_enabled', ?1, NULL)",
         {value});
  }
  CategoryMonthForecast only(const BudgetForecast& f, const std::string& month) {
    // The size check does not stop the test, hence the default value when there is no row to
    // return.
    auto rows = month_category_forecast(f, month);
    EXPECT_EQ(rows.size(), 1u) << month;
    return rows.empty() ? CategoryMonthForecast{} : rows.front();
  }
  // Initialised while the fixture is constructed, before SetUp runs, so the base class must have
  // the ledger ready by the end of its constructor.
  const int64_t groceries = add_category("Groceries");
  const int64_t utilities = add_category("Utilities");
};

TEST_F(BudgetForecastLedgerTest, SpentIsTheNetOutflowAndOverdueBillsCountThisMonth) {
  budget(groceries, "2025-07", 300);
  budget(utilities, "2025-07", 100);
  const int64_t salary = add_category("Salary", std::nullopt, std::nullopt, "income");
  budget(salary, "2025-07", 5000);
  // -50 and +80 net to an inflow of 30, and the spent amount stops at 0 instead of going negative.
  for (auto [date, amount] : {std::pair{"2025-07-02", -50.0}, {"2025-07-03", 80.0}}) {
    const int64_t id = add_transaction(a, date, amount);
    exec("UPDATE transactions SET category_id = ?1 WHERE id = ?2", {groceries, id});
  }
  // Dated after the pinned today of July 5, so its 40.00 counts as committed and not as spent.
  const int64_t later = add_transaction(a, "2025-07-20", -40);
  exec("UPDATE transactions SET category_id = ?1 WHERE id = ?2", {utilities, later});
  // Due on June 28 and still unpaid. The next yearly date lies outside the window, so the 6000
  // cents can only come from the overdue one.
  NewRecurringBill overdue = bill(a, "2025-06-28", "yearly", -60);
  overdue.category_id = utilities;
  create(overdue);

  auto f = forecast_budget_spend(db(), ymd("2025-07-05"), ymd("2025-07-31"));
  ASSERT_TRUE(f.ok()) << error_text(f);
  ASSERT_EQ(f->months.size(), 1u);
  EXPECT_EQ(month_category_forecast(*f, "2025-07").size(), 2u);  // not the income budget
  EXPECT_EQ(f->spent.at({"2025-07", groceries}), 0);            // the refund outweighs the purchase
  EXPECT_EQ(f->committed_entered.at({"2025-07", utilities}), 4000);
  EXPECT_EQ(f->committed_bills.at({"2025-07", utilities}), 6000);
}

TEST_F(BudgetForecastLedgerTest, OnlyBudgetsOfTheForecastsMonthsCarryForward) {
  budget(groceries, "2025-06", 300);
  // May lies before the first forecast month, so this budget must not carry into June; if it did,
  // only() would find two rows.
  budget(utilities, "2025-05", 100);
  auto f = forecast_budget_spend(db(), ymd("2025-06-21"), ymd("2025-08-31"));
  ASSERT_TRUE(f.ok()) << error_text(f);
  ASSERT_EQ(f->months.size(), 3u);
  for (const char* month : {"2025-06", "2025-07", "2025-08"}) EXPECT_EQ(only(*f, month).budget, 30000);
  // An end before today is no error and gives a forecast without months.
  const auto empty = forecast_budget_spend(db(), ymd("2025-08-01"), ymd("2025-07-31"));
  EXPECT_TRUE(empty->months.empty());
}

TEST_F(BudgetForecastLedgerTest, TheSummaryCountsEachPartUpToWhatTheBudgetLeaves) {
  budget(groceries, "2025-06", 100);
  for (auto [date, amount] : {std::pair{"2025-06-10", -30.0}, {"2025-06-25", -90.0}}) {
    const int64_t id = add_transaction(a, date, amount);
    exec("UPDATE transactions SET category_id = ?1 WHERE id = ?2", {groceries, id});
  }
  auto t = budget_forecast_summary(db(), ymd("2025-06-21"));
  ASSERT_TRUE(t.ok()) << error_text(t);
  EXPECT_EQ(t->budget_cents, 10000);
  EXPECT_EQ(t->spent_cents, 3000);
  // The entry of June 25 is 9000 cents, but after 3000 spent the budget leaves only 7000, so the
  // parts add up to the budget and nothing remains.
  EXPECT_EQ(t->committed_cents, 7000);
  EXPECT_EQ(t->remaining_cents, 0);
}

TEST_F(BudgetForecastLedgerTest, TheProjectionSpendsTheBudgetOnlyForTheDesignatedAccountWhenOn) {
  // build_projection is given the real today here, so the budget has to belong to the current
  // month.
  const std::string month = day_offset(0).substr(0, 7);
  budget(groceries, month, 300);
  const struct {
    const char* value;
    int64_t account;
    // Of these values only "1" turns the forecast on, and then only for account a; "true" and "10"
    // leave it off.
    bool spends;
  } cases[] = {{"1", a, true}, {"true", a, false}, {"10", a, false}, {"1", b, false}};
  for (const auto& c : cases) {
    setting(c.value);
    auto p = build_projection(db(), c.account, 0, today());
    ASSERT_TRUE(p.ok()) << error_text(p);
    EXPECT_EQ(p->budget_spend.empty(), !c.spends) << c.value << " " << c.account;
    if (c.spends) {
      // With nothing else booked on the account, the first point is just today's share of the
      // budget taken from zero.
      EXPECT_DOUBLE_EQ(p->points[0].balance, -p->budget_spend[0].second);
    }
  }
  auto designated = db::with_conn(db(), [](db::Connection& c) { return query_designated_account(c); });
  ASSERT_TRUE(designated.ok());
  EXPECT_EQ((*designated)->name, "Checking");
}

TEST(ToCents, RoundsHalfAwayAndSaturates) {
  // 0.125 is exact in binary, so this is a true half of 12.5 cents and tests the rounding rule,
  // not a representation error.
  EXPECT_EQ(to_cents(0.125), 13);
  EXPECT_EQ(to_cents(-0.125), -13);
  // Converting a double outside the integer's range is undefined in C++, so the value has to be
  // limited first; NaN, which has no order, becomes 0.
  EXPECT_EQ(to_cents(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(to_cents(std::nan("")), 0);
}

}  // namespace
}  // namespace quillora::services::projections
