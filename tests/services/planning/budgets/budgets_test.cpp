// Monthly budgets through the commands: the upsert, the checks, the copy
// forward, the forecast's switch-off, and the month helpers.
#include "services/planning/budgets/budgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/planning/budgets/months.h"
#include "support/app_ledger_fixture.h"
#include "support/captured_log.h"
#include "support/dispatch_fixture.h"

namespace quillora::services::budgets {
namespace {

using nlohmann::json;
using Months = std::vector<std::string>;

// The helpers share one strict idea of a month, YYYY-MM with 01 to 12, but answer differently when
// the text does not fit, so callers cannot treat them alike.
TEST(BudgetMonths, HelpersReadOnlyStrictMonths) {
  EXPECT_EQ(budget_months_between("2024-11", "2025-02"), (Months{"2024-11", "2024-12", "2025-01", "2025-02"}));
  // A reversed range gives its first month alone, and so does one with an unreadable end on either
  // side. The start is handed back as it stands, even when it is no month itself.
  EXPECT_EQ(budget_months_between("2025-05", "2025-01"), (Months{"2025-05"}));
  EXPECT_EQ(budget_months_between("x", "2025-01"), (Months{"x"}));
  EXPECT_EQ(budget_months_between("2025-3", "2025-05"), (Months{"2025-3"}));
  EXPECT_EQ(budget_months_between("2025-01", "2025-13"), (Months{"2025-01"}));
  EXPECT_EQ(budget_months_between("2025-01", "2025-01"), (Months{"2025-01"}));
  // 132 months cut to 120. The start is kept and the far end dropped.
  const Months long_range = budget_months_between("2024-01", "2034-12");
  ASSERT_EQ(long_range.size(), 120u);
  EXPECT_EQ(long_range.back(), "2033-12");

  EXPECT_EQ(month_last_day("2024-02"), "2024-02-29");
  EXPECT_EQ(month_last_day("2023-02"), "2023-02-28");
  EXPECT_EQ(month_last_day("2024-12"), "2024-12-31");
  // Unreadable text still gets "-28" appended, so the result need not be a date.
  EXPECT_EQ(month_last_day("abc"), "abc-28");
  EXPECT_EQ(month_last_day("2024-2"), "2024-2-28");

  // The target itself is left out and the oldest month comes first, which is why front() is the
  // earliest and back() the one just before the target.
  EXPECT_EQ(previous_months("2025-04", 3), (Months{"2025-01", "2025-02", "2025-03"}));
  EXPECT_EQ(previous_months("2025-01", 1), (Months{"2024-12"}));
  // Unlike the range helper, this one answers unreadable text with an empty list, so a caller must
  // not take front() without knowing that the month is good.
  EXPECT_EQ(previous_months("2025-13", 3), Months{});
  EXPECT_EQ(previous_months("", 3), Months{});
  // A lookback above the cap keeps the months just before the target.
  const Months clamped = previous_months("2025-12", 130);
  ASSERT_EQ(clamped.size(), 120u);
  EXPECT_EQ(clamped.front(), "2015-12");
  EXPECT_EQ(clamped.back(), "2025-11");
  // Close to the largest int, so the count has to be cut to 120 before it is used for month
  // arithmetic or to size the list.
  EXPECT_EQ(previous_months("2025-12", 2000000000).size(), 120u);

  EXPECT_TRUE(is_month("2025-03"));
  for (const char* bad : {"2025-3", "25-03", "2025-00", "2025-13", "2025-03-01", "abc", "", "2025/03"}) {
    EXPECT_FALSE(is_month(bad)) << bad;
  }
}

// Four active categories and no budgets to begin with. The helpers go through the commands to
// write and straight to SQL to read, so a test sees what was really stored.
class BudgetsTest : public testing::AppLedgerTest {
 protected:
  BudgetsTest() {
    food = add_category("Food");
    fuel = add_category("Fuel");
    rent = add_category("Rent");
    gifts = add_category("Gifts");
  }
  json set(int64_t category, std::string_view month, double amount) {
    return commands.ok("set_budget", json{{"input", {{"categoryId", category}, {"month", month}, {"amount", amount}}}});
  }
  // The plain form of set fails the test on an error; this one returns the error text instead.
  std::string set_error(json input) { return commands.call("set_budget", json{{"input", input}}).error(); }
  double amount(int64_t category, std::string_view month) {
    return query_double("SELECT amount FROM budgets WHERE category_id = ?1 AND month = ?2", {category, month});
  }
  int64_t rows() { return query_int("SELECT COUNT(*) FROM budgets"); }
  std::optional<std::string> forecast_setting() {
    return query_text("SELECT value FROM settings WHERE key = 'budget_forecast_enabled'");
  }

  testing::CommandCaller commands{&state()};
  int64_t food = 0, fuel = 0, rent = 0, gifts = 0;
};

TEST_F(BudgetsTest, SetUpsertsKeepingIdAndCreatedAt) {
  EXPECT_EQ(set(food, "2025-03", 100), nullptr);
  // Both stamps are moved far back because they hold whole seconds: a second write within the same
  // second would otherwise leave updated_at looking untouched.
  exec("UPDATE budgets SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
  const int64_t id = query_int("SELECT id FROM budgets");
  set(food, "2025-03", 250.5);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(query_int("SELECT id FROM budgets"), id);
  // The second set must change the existing row. Deleting and inserting again would also leave one
  // row, but with a new created_at.
  EXPECT_EQ(amount(food, "2025-03"), 250.5);
  EXPECT_EQ(query_text("SELECT created_at FROM budgets"), "2020-01-01 00:00:00");
  EXPECT_NE(query_text("SELECT updated_at FROM budgets"), "2020-01-01 00:00:00");
  set(fuel, "2025-03", 0);
  // An amount of 0 is a valid budget and does not act as a delete.
  EXPECT_EQ(amount(fuel, "2025-03"), 0);
}

TEST_F(BudgetsTest, SetChecksMonthThenCategory) {
  // With a good month the missing category is what gets reported. The loop below keeps the same
  // missing category, so its month errors prove that the month is checked first.
  EXPECT_EQ(set_error({{"categoryId", 999}, {"month", "2025-03"}, {"amount", 5}}),
            "Not found: Category 999 not found");
  for (const char* bad : {"2025-3", "abc", "2025-13", "2025-03-01", ""}) {
    EXPECT_EQ(set_error({{"categoryId", 999}, {"month", bad}, {"amount", 5}}),
              fmt::format("Validation error: Invalid month: {} (expected YYYY-MM)", bad))
        << bad;
  }
  EXPECT_EQ(rows(), 0);
  // A deactivated category still takes a budget.
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {gifts});
  set(gifts, "2025-03", 5);
  EXPECT_EQ(rows(), 1);
}

TEST_F(BudgetsTest, DeleteSwitchesForecastOffOnlyWithoutCurrentBudgets) {
  const std::string now = current_month();
  // The list is oldest first, so front() is two months back and cannot be the current month.
  const std::string past = previous_months(now, 2).front();
  exec("INSERT INTO settings (key, value) VALUES ('budget_forecast_enabled', '1')");
  set(food, past, 10);
  set(fuel, now, 10);
  commands.ok("delete_budget", json{{"categoryId", food}, {"month", past}});
  EXPECT_EQ(forecast_setting(), "1");  // the current month still has one

  commands.ok("delete_budget", json{{"categoryId", fuel}, {"month", now}});
  EXPECT_EQ(forecast_setting(), "0");

  // Only past budgets left: deleting one that does not exist switches off too.
  exec("UPDATE settings SET value = '1' WHERE key = 'budget_forecast_enabled'");
  set(rent, past, 10);
  // Two things at once: Gifts has no budget, and "2025-3" is not a strict month. Delete checks
  // neither and answers null, and the switch-off still runs because the current month has no
  // budget.
  EXPECT_EQ(commands.ok("delete_budget", json{{"categoryId", gifts}, {"month", "2025-3"}}), nullptr);
  EXPECT_EQ(forecast_setting(), "0");
  EXPECT_EQ(rows(), 1);

  // Any stored text can be removed.
  exec("INSERT INTO budgets (category_id, month, amount) VALUES (?1, 'odd', 1)", {gifts});
  commands.ok("delete_budget", json{{"categoryId", gifts}, {"month", "odd"}});
  EXPECT_EQ(rows(), 1);
}

TEST_F(BudgetsTest, ClearAnswersCountAndSwitchesOffEvenWhenEmpty) {
  // No setting is inserted first, unlike in the delete test, so the clear itself has to leave a
  // stored "0" behind even with nothing to remove.
  EXPECT_EQ(commands.ok("clear_all_budgets"), 0);
  EXPECT_EQ(forecast_setting(), "0");
  // A plain UPDATE is enough only because the call above has already stored the row.
  exec("UPDATE settings SET value = '1' WHERE key = 'budget_forecast_enabled'");
  set(food, "2025-01", 1);
  set(fuel, "2099-01", 1);
  // The count takes in both the past and the far future month.
  EXPECT_EQ(commands.ok("clear_all_budgets"), 2);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(forecast_setting(), "0");
}

TEST_F(BudgetsTest, CopyForwardOverwritesItsCategoriesOnly) {
  set(food, "2025-01", 100);
  set(fuel, "2025-01", 50);
  set(rent, "2025-01", 900);
  set(fuel, "2025-03", 75);
  set(gifts, "2025-03", 20);
  // Three categories into three months makes 9, counting Fuel's March, which is overwritten from
  // 75 to 50. The source month itself is not counted.
  EXPECT_EQ(commands.ok("copy_budget_forward", json{{"sourceMonth", "2025-01"}, {"throughMonth", "2025-04"}}), 9);
  for (const char* m : {"2025-02", "2025-03", "2025-04"}) {
    EXPECT_EQ(amount(food, m), 100) << m;
    EXPECT_EQ(amount(fuel, m), 50) << m;
    EXPECT_EQ(amount(rent, m), 900) << m;
  }
  EXPECT_EQ(amount(gifts, "2025-03"), 20);
  // Three categories over four months, plus the Gifts budget that the source month did not have
  // and the copy therefore left alone.
  EXPECT_EQ(rows(), 3 * 4 + 1);

  EXPECT_EQ(commands.ok("copy_budget_forward", json{{"sourceMonth", "2024-01"}, {"throughMonth", "2034-12"}}), 0);
  set(food, "2024-01", 1);
  // The range is cut to 120 months including the source, which leaves 119 to write and ends at
  // 2033-12. The call before it, over the same range, answered 0 because the source month had no
  // budgets.
  EXPECT_EQ(commands.ok("copy_budget_forward", json{{"sourceMonth", "2024-01"}, {"throughMonth", "2034-12"}}), 119);
  EXPECT_EQ(query_text("SELECT MAX(month) FROM budgets WHERE category_id = ?1", {food}), "2033-12");
}

TEST_F(BudgetsTest, CopyOfOneMonthAnswersZeroUntouched) {
  set(food, "2025-01", 100);
  // Equal months, a reversed range and an unreadable month at either end all shrink to the source
  // month alone, so there is nothing to copy to and no error is raised.
  for (auto [from, to] : {std::pair{"2025-01", "2025-01"}, {"2025-04", "2025-01"}, {"2025-13", "2025-04"},
                          {"2025-01", "2025-13"}}) {
    EXPECT_EQ(commands.ok("copy_budget_forward", json{{"sourceMonth", from}, {"throughMonth", to}}), 0) << from << to;
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(BudgetsTest, SetLogsIdsNotAmounts) {
  testing::CapturedLog log;
  // Must hold before anything is logged, or the check that the amount is absent would pass on an
  // empty capture.
  ASSERT_TRUE(log.started()) << log.start_error();
  set(food, "2025-03", 123.45);
  // Capture ends before the lines are counted.
  log.stop();
  EXPECT_EQ(log.count(fmt::format("Set budget category_id={} month=2025-03", food)), 1);
  EXPECT_EQ(log.count("123.45"), 0);
}

// A fixture of its own because whether the ledger is open is fixed in the constructor.
class BudgetsClosedLedger : public testing::AppLedgerTest {
 protected:
  BudgetsClosedLedger() : AppLedgerTest(testing::LedgerAtStart::kClosed) {}
  testing::CommandCaller commands{&state()};
};

// A single-month copy has no target months, so it answers 0 without needing the database. One more
// month in the range and the same command needs the ledger.
TEST_F(BudgetsClosedLedger, OnlyASingleMonthCopyAnswersWithoutALedger) {
  EXPECT_EQ(commands.ok("copy_budget_forward", json{{"sourceMonth", "2025-01"}, {"throughMonth", "2025-01"}}), 0);
  const std::string closed = "Not initialized: Database not open";
  EXPECT_EQ(commands.call("copy_budget_forward", json{{"sourceMonth", "2025-01"}, {"throughMonth", "2025-02"}}).error(),
            closed);
  // The month is bad as well, yet the closed ledger is what gets reported. For set_budget the
  // database comes before the month check, the reverse of auto-fill.
  EXPECT_EQ(commands.call("set_budget", json{{"input", {{"categoryId", 1}, {"month", "bad"}, {"amount", 1}}}}).error(),
            closed);
  EXPECT_EQ(commands.call("delete_budget", json{{"categoryId", 1}, {"month", "2025-01"}}).error(), closed);
  EXPECT_EQ(commands.call("clear_all_budgets").error(), closed);
}

}  // namespace
}  // namespace quillora::services::budgets
