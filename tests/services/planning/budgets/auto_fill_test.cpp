// Auto-fill and the spending averages on one prepared history: which leaves
// count, the rounding, kept budgets and the lookback's window.
#include <gtest/gtest.h>

#include <string>

#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/planning/budgets/budgets.h"
#include "services/planning/budgets/months.h"
#include "support/app_ledger_fixture.h"
#include "support/dispatch_fixture.h"

namespace quillora::services::budgets {
namespace {

using nlohmann::json;

// Gives each test the same small history, most of it rows that must not count, so a wrongly
// counted row shows up as a wrong average. Ledger rows go in by SQL, while the budgets are made
// through the commands under test.
class AutoFillTest : public testing::AppLedgerTest {
 protected:
  // Over the three months Food has 100 + 50 = 150 that counts, so its average is 50. The sum is
  // divided by the lookback, not by the two months that had spending.
  AutoFillTest() {
    checking = add_account("Checking");
    brokerage = add_account("Brokerage", "investment");
    food = add_category("Food");
    tiny = add_category("Tiny");
    cent = add_category("Cent");
    kept = add_category("Kept");
    gifts = add_category("Gifts");
    misc = add_category("Misc");
    // Window of 2025-04 with lookback 3: 2025-01-01 .. 2025-03-31.
    row(checking, "2025-01-01", -100, food);
    row(checking, "2025-02-28", -50, food);
    row(checking, "2024-12-31", -1000, food);  // before the window
    row(checking, "2025-04-01", -1000, food);  // the target month itself
    // 0.02 over 3 is 0.0067 and rounds up to one cent, the smallest budget that gets stored. The
    // 0.01 below gives 0.0033, rounds to nothing, and so gets no budget at all.
    row(checking, "2025-03-02", -0.02, tiny);
    row(checking, "2025-03-03", -0.01, cent);
    // Would average 30, but the fill test gives this category a budget beforehand.
    row(checking, "2025-03-04", -90, kept);
    row(checking, "2025-03-05", -30, gifts);
    row(checking, "2025-03-06", 10, gifts);  // a refund adds its magnitude
    // A split row counts through its legs: 20 goes to Gifts, and the 60 on Misc is ignored. The
    // Food leg becomes a transfer by the update below and drops out; counted, it would lift Food
    // to 190 / 3 = 63.33.
    const int64_t split = row(checking, "2025-03-07", -60, misc);
    insert("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, -20)", {split, gifts});
    const int64_t leg = insert("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, -40)",
                               {split, food});
    exec("UPDATE transaction_splits SET transfer_account_name = 'Savings' WHERE id = ?1", {leg});
    // An uncleared bank import in Food that must stay out of the average; with its 999 Food would
    // come to 383.
    insert("INSERT INTO transactions (account_id, date, payee, amount, category_id, source, status, bank_transaction_id) "
           "VALUES (?1, '2025-03-08', 'Bank', -999, ?2, 'imported', 'uncleared', 'b1')",
           {checking, food});
    // Same category, but booked on an investment account, which the averages leave out.
    row(brokerage, "2025-03-09", -500, food);
    // Inserted as plain spending and then marked as a transfer, because the row helper has no
    // parameter for the transfer account.
    const int64_t moved = row(checking, "2025-03-10", -700, food);
    exec("UPDATE transactions SET transfer_account_name = 'Savings' WHERE id = ?1", {moved});
    row(checking, "2025-03-11", -800, std::nullopt);
  }
  // Returns the new id so that a row can be split or marked afterwards. An empty category is
  // stored as NULL.
  int64_t row(int64_t account, std::string_view date, double amount, std::optional<int64_t> category) {
    return insert("INSERT INTO transactions (account_id, date, payee, amount, category_id) VALUES (?1, ?2, 'Shop', ?3, ?4)",
                  {account, date, amount, category});
  }
  // The lookback is a json value rather than an int so that a test can pass null and get the
  // default. The answer is the number of budgets written.
  json fill(std::string_view month, json lookback) {
    return commands.ok("auto_fill_budgets", json{{"targetMonth", month}, {"lookbackMonths", lookback}});
  }
  // A month without a budget gives nullopt, as does a failed read, while a stored 0 gives 0.0. The
  // tests rely on that difference to tell a kept zero from a category that was never filled.
  std::optional<double> budget(int64_t category, std::string_view month) {
    auto r = db::with_conn(db(), [&](db::Connection& c) {
      return c.query_optional("SELECT amount FROM budgets WHERE category_id = ?1 AND month = ?2", {category, month},
                              [](const db::Row& row) { return row.get<double>(0); });
    });
    return r.ok() ? *r : std::nullopt;
  }

  testing::CommandCaller commands{&state()};
  int64_t checking = 0, brokerage = 0, food = 0, tiny = 0, cent = 0, kept = 0, gifts = 0, misc = 0;
};

TEST_F(AutoFillTest, FillsAveragesOfCountedLeavesAndKeepsExistingBudgets) {
  // A budget of 0 is still a budget: the fill has to leave it alone instead of treating it as
  // unset.
  commands.ok("set_budget", json{{"input", {{"categoryId", kept}, {"month", "2025-04"}, {"amount", 0}}}});
  // The three are Food, Tiny and Gifts. Cent rounds to nothing, Kept is already set and Misc has
  // no leg of its own.
  EXPECT_EQ(fill("2025-04", 3), 3);
  EXPECT_EQ(budget(food, "2025-04"), 50.0);
  EXPECT_EQ(budget(tiny, "2025-04"), 0.01);
  EXPECT_EQ(budget(cent, "2025-04"), std::nullopt);
  EXPECT_EQ(budget(kept, "2025-04"), 0.0);
  EXPECT_EQ(budget(gifts, "2025-04"), 20.0);  // 30 + 10 + the 20 leg, over 3
  EXPECT_EQ(budget(misc, "2025-04"), std::nullopt);  // a split parent's own category never counts
  EXPECT_EQ(fill("2025-04", 3), 0);  // a second run finds every budget set
}

// Null means 3 months: 50 + 1000 over 2025-02 to 2025-04 gives 350. Zero and negative values are
// raised to 1, which leaves only April's 1000. Six months reach back to 2024-11 and take in all
// 2150, and 130 is cut to 120, giving 17.92.
TEST_F(AutoFillTest, LookbackSetsTheWindowJustBeforeTheTarget) {
  // Food before 2025-05: 1000 in 2024-12, 100 in 2025-01, 50 in 2025-02, 1000 in 2025-04.
  struct Case {
    json lookback;
    double food;
  };
  for (const Case& c : {Case{nullptr, 1050.0 / 3}, Case{0, 1000}, Case{1, 1000}, Case{-5, 1000}, Case{6, 2150.0 / 6},
                        Case{130, 2150.0 / 120}}) {
    // Without this the first case's budget would be kept and every later fill would skip Food.
    commands.ok("clear_all_budgets");
    fill("2025-05", c.lookback);
    EXPECT_EQ(budget(food, "2025-05"), std::round(c.food * 100) / 100) << c.lookback;
  }
}

// The message repeats the text as it was given, so for the empty month it ends right after the
// colon and space. The final count shows that the refusal comes before any write.
TEST_F(AutoFillTest, RefusesAnUnreadableMonthFirst) {
  for (const char* bad : {"2025-13", "", "2025-4"}) {
    EXPECT_EQ(commands.call("auto_fill_budgets", json{{"targetMonth", bad}, {"lookbackMonths", 3}}).error(),
              std::string("Validation error: Invalid target month: ") + bad);
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM budgets"), 0);
}

// This command's window ends at the month before today's, so the rows are dated from the clock.
// Income categories are averaged as well as expenses.
TEST_F(AutoFillTest, AveragesCoverTheMonthsBeforeTheCurrentOne) {
  const int64_t pay = add_category("Pay", std::nullopt, std::nullopt, "income");
  const std::string last = previous_months(current_month(), 1).front();
  row(checking, last + "-02", 300, pay);
  row(checking, last + "-03", -45, tiny);
  row(checking, current_month() + "-01", -5000, tiny);  // the current month never counts
  const json one = commands.ok("category_spending_averages", json{{"lookbackMonths", 1}});
  EXPECT_EQ(one, (json{{{"categoryId", pay}, {"categoryName", "Pay"}, {"avgAmount", 300.0}},
                       {{"categoryId", tiny}, {"categoryName", "Tiny"}, {"avgAmount", 45.0}}}));
  // Null again means 3 months, so the single 300 becomes 100.
  const json three = commands.ok("category_spending_averages", json{{"lookbackMonths", nullptr}});
  // Only a lower bound, because the fixture's fixed dates may or may not fall inside the window,
  // depending on the day the test runs.
  ASSERT_GE(three.size(), 2u);
  EXPECT_EQ(three[0]["avgAmount"], 100.0);
}

// Rent of 1,650 in each of the three months before this one, filled over
// this month and the five ahead: each month gets the averages answer,
// never an average over the months still to come.
TEST_F(AutoFillTest, MonthsAheadTakeTheCurrentMonthsAverage) {
  // The sum is 4950 over 3 months. A window sliding with the target would give only 3300 / 3 =
  // 1100 for next month, and nothing at all from three months ahead.
  const int64_t rent = add_category("Rent");
  for (const std::string& m : previous_months(current_month(), 3)) row(checking, m + "-01", -1650, rent);
  const json averages = commands.ok("category_spending_averages", json{{"lookbackMonths", nullptr}});
  ASSERT_FALSE(averages.empty());
  EXPECT_EQ(averages[0]["categoryId"], rent);
  EXPECT_EQ(averages[0]["avgAmount"], 1650.0);
  const date::year_month now{date::year(std::stoi(current_month().substr(0, 4))),
                             date::month(static_cast<unsigned>(std::stoi(current_month().substr(5, 2))))};
  // Adding to a year_month carries over the end of the year: 2025-10 plus 5 months is 2026-03.
  const date::year_month last = now + date::months{5};
  const std::string last_text = fmt::format("{:04}-{:02}", static_cast<int>(last.year()),
                                            static_cast<unsigned>(last.month()));
  const std::vector<std::string> shown = budget_months_between(current_month(), last_text);
  ASSERT_EQ(shown.size(), 6u);
  // All six months are filled before any is read back, which also shows that budgets written for
  // one month do not change the average of the next. The answer of 1 means Rent alone was filled.
  for (const std::string& m : shown) EXPECT_EQ(fill(m, nullptr), 1) << m;
  for (const std::string& m : shown) EXPECT_EQ(budget(rent, m), 1650.0) << m;
}

// The month is checked before the database is asked for. A bad month therefore gets its own error
// even with no ledger open, and only a readable one runs into the closed database.
TEST(AutoFillClosed, AnswersItsValidationErrorWithoutALedger) {
  auto answer = auto_fill_budgets(db::LazyDatabase::none(), "abc", 3);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().display(), "Validation error: Invalid target month: abc");
  EXPECT_EQ(auto_fill_budgets(db::LazyDatabase::none(), "2025-04", 3).error().display(),
            "Not initialized: Database not open");
}

}  // namespace
}  // namespace quillora::services::budgets
