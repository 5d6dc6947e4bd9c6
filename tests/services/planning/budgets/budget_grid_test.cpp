// The budget-versus-actuals grid through the command: periods, rounding,
// parent roll-ups, the display order and the sections' totals.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/planning/budgets/budgets.h"
#include "services/planning/budgets/months.h"
#include "support/app_ledger_fixture.h"
#include "support/dispatch_fixture.h"

namespace quillora::services::budgets {
namespace {

using nlohmann::json;
using Amounts = std::vector<double>;

// Starts from an empty ledger with one account, so each test names every category it expects in
// the grid. Budgets go through set_budget and its checks, while spending is inserted directly with
// its sign: money out is negative, yet the grid shows it as a positive actual.
class BudgetGridTest : public testing::AppLedgerTest {
 protected:
  BudgetGridTest() { checking = add_account("Checking"); }
  void budget(int64_t category, std::string_view month, double amount) {
    commands.ok("set_budget", json{{"input", {{"categoryId", category}, {"month", month}, {"amount", amount}}}});
  }
  void spend(std::string_view date, double amount, int64_t category) { row(checking, date, amount, category); }
  void row(int64_t account, std::string_view date, double amount, int64_t category) {
    insert("INSERT INTO transactions (account_id, date, payee, amount, category_id) VALUES (?1, ?2, 'Shop', ?3, ?4)",
           {account, date, amount, category});
  }
  // Takes months, not days; the grid works out the first and last day of each period itself.
  json grid(std::string_view from, std::string_view to) {
    return commands.ok("budget_vs_actuals", json{{"dateFrom", from}, {"dateTo", to}});
  }
  // Keeps the order of the answer, so comparing names also checks the sorting.
  static std::vector<std::string> names(const json& rows) {
    std::vector<std::string> out;
    for (const json& r : rows) out.push_back(r["categoryName"]);
    return out;
  }
  // Returns a reference into rows, so the grid must be held in a local variable while the row is
  // in use. A missing name fails the test without stopping it, and the static null gives that path
  // something valid to refer to.
  static const json& find(const json& rows, std::string_view name) {
    for (const json& r : rows) {
      if (r["categoryName"] == name) return r;
    }
    static const json none;
    ADD_FAILURE() << "no row " << name;
    return none;
  }

  testing::CommandCaller commands{&state()};
  int64_t checking = 0;
};

TEST_F(BudgetGridTest, PeriodsFromTheMonthRange) {
  // The braces build a JSON array, even around a single value, and the outer parentheses keep the
  // macro from splitting at the commas.
  EXPECT_EQ(grid("2024-01", "2024-03")["periods"], (json{"2024-01", "2024-02", "2024-03"}));
  // A reversed range falls back to its first month alone. So does one whose start is not a plain
  // month, as on the next line, where the text is passed through as the period's label.
  EXPECT_EQ(grid("2024-03", "2024-01")["periods"], (json{"2024-03"}));
  EXPECT_EQ(grid("2024-03-15", "2024-04")["periods"], (json{"2024-03-15"}));
  // These are 130 months. The cap of 120 keeps the earliest ones, so the range ends at 2029-12,
  // and the totals must have one entry for each period kept.
  const json longest = grid("2020-01", "2030-10");
  ASSERT_EQ(longest["periods"].size(), 120u);
  EXPECT_EQ(longest["periods"].back(), "2029-12");
  EXPECT_EQ(longest["expenseTotalsActual"].size(), 120u);

  // A leap February ends on the 29th; March 1 is outside.
  const int64_t food = add_category("Food");
  spend("2024-02-29", -10, food);
  spend("2024-03-01", -99, food);
  EXPECT_EQ(grid("2024-02", "2024-02")["expenseTotalsActual"], (json{10.0}));
}

// Each category here isolates one rule: netting, rounding, a zero budget, a budget out of range,
// or no figures at all.
TEST_F(BudgetGridTest, ActualsNetPerMonthAndRoundRemaining) {
  const int64_t food = add_category("Food");
  const int64_t fuel = add_category("Fuel");
  const int64_t gym = add_category("Gym");
  const int64_t rent = add_category("Rent");
  const int64_t idle = add_category("Idle");
  add_category("Unused");
  // January nets -100 and +30 to 70. February has only an inflow of 20 and still shows 20, since
  // the grid takes the size of the month's net amount.
  spend("2024-01-05", -100, food);
  spend("2024-01-20", 30, food);
  spend("2024-02-03", 20, food);
  budget(fuel, "2024-01", 10);
  // 0.125 is exact in binary, which makes it a true half cent. 10 - 0.125 = 9.875 becomes 9.88,
  // and with no budget in February -0.125 becomes -0.13, so halves round away from zero.
  spend("2024-01-07", -0.125, fuel);
  spend("2024-02-07", -0.125, fuel);
  budget(gym, "2024-01", 100);
  // On paper 100 - 33.335 is 66.665, but 33.335 has no exact double, so this is no true half, and
  // the expected result is 66.66.
  spend("2024-01-09", -33.335, gym);
  // A budget of 0 with no spending is enough to give this category a row, unlike Idle and Unused,
  // which have nothing in the range.
  budget(rent, "2024-02", 0);
  budget(idle, "2024-05", 7);  // outside the range
  add_transaction(checking, "2024-01-11", -50, "Nobody");

  const json g = grid("2024-01", "2024-02");
  EXPECT_EQ(names(g["expenseRows"]), (std::vector<std::string>{"Food", "Fuel", "Gym", "Rent"}));
  EXPECT_EQ(find(g["expenseRows"], "Food")["actual"], (json{70.0, 20.0}));
  const json& fuel_row = find(g["expenseRows"], "Fuel");
  EXPECT_EQ(fuel_row["remaining"], (json{9.88, -0.13}));
  EXPECT_EQ(find(g["expenseRows"], "Gym")["remaining"][0], 66.66);
  EXPECT_EQ(find(g["expenseRows"], "Rent")["budgeted"], (json{0.0, 0.0}));
  EXPECT_EQ(g["expenseTotalsBudgeted"], (json{110.0, 0.0}));
  const Amounts actual = g["expenseTotalsActual"];
  EXPECT_DOUBLE_EQ(actual[0], 70 + 0.125 + 33.335);  // the uncategorised 50 counts nowhere
  // Only the remaining column is rounded to cents. The totals keep the full sum, here 20 + 0.125,
  // which would otherwise read 20.13.
  EXPECT_DOUBLE_EQ(actual[1], 20.125);
  // A section without rows is an empty array, never null.
  EXPECT_EQ(g["incomeRows"], json::array());
}

// The tree covers a parent with all its children budgeted (Home), one with only some (Car), one
// with no figures (Quiet), and top-level categories without children.
TEST_F(BudgetGridTest, ParentsRollUpTheirChildrenInNameOrder) {
  const int64_t home = add_category("Home");
  const int64_t power = add_category("Power", home);
  const int64_t water = add_category("Water", home);
  const int64_t car = add_category("Car");
  // Lower case on purpose: names are compared by character code, so "Repairs" sorts before "fuel"
  // and "Zoo" before "apple".
  const int64_t fuel = add_category("fuel", car);
  const int64_t repairs = add_category("Repairs", car);
  const int64_t zoo = add_category("Zoo");
  const int64_t apple = add_category("apple");
  const int64_t pay = add_category("Pay", std::nullopt, std::nullopt, "income");
  // A transfer category belongs to neither section, so its 300 must appear in no row and no total.
  const int64_t moves = add_category("Moves", std::nullopt, std::nullopt, "transfer");
  const int64_t quiet = add_category("Quiet");
  const int64_t hush = add_category("Hush", quiet);

  budget(power, "2024-01", 60);
  budget(water, "2024-01", 40);
  budget(home, "2024-01", 30);  // the parent's own budget, shown on its row
  spend("2024-01-03", -55, power);
  spend("2024-01-04", -12, home);  // booked on the parent itself
  budget(fuel, "2024-01", 80);
  spend("2024-01-05", -20, repairs);
  spend("2024-01-06", -5, zoo);
  spend("2024-01-07", -6, apple);
  spend("2024-01-08", 1000, pay);
  spend("2024-01-09", -300, moves);
  // A zero budget on a child does not bring in a parent that has no figures, so neither Quiet nor
  // Hush is expected below.
  budget(hush, "2024-01", 0);

  const json g = grid("2024-01", "2024-01");
  const json& rows = g["expenseRows"];
  // Top-level rows come in name order, each followed directly by its own children, which are
  // sorted among themselves.
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Car", "Repairs", "fuel", "Home", "Power", "Water", "Zoo", "apple"}));
  const json& home_row = find(rows, "Home");
  EXPECT_EQ(home_row["parentId"], nullptr);
  EXPECT_EQ(home_row["isParent"], true);
  // With both children budgeted, the row adds them to its own budget: 60 + 40 + 30 = 130. Actuals
  // are 55 + 12 = 67, which leaves 63.
  EXPECT_EQ(home_row["allChildrenBudgeted"], true);
  EXPECT_EQ(home_row["hasAnyChildBudget"], true);
  EXPECT_EQ(home_row["budgeted"], (json{130.0}));
  EXPECT_EQ(home_row["ownBudgeted"], (json{30.0}));
  EXPECT_EQ(home_row["actual"], (json{67.0}));
  EXPECT_EQ(home_row["remaining"], (json{63.0}));
  const json& car_row = find(rows, "Car");
  // Repairs has no budget, so the row does not pass off Fuel's 80 as the budget of the whole
  // group: it shows 0 and leaves the partial state to the two flags. The 80 still counts in the
  // section total, and actuals roll up either way.
  EXPECT_EQ(car_row["allChildrenBudgeted"], false);
  EXPECT_EQ(car_row["hasAnyChildBudget"], true);
  EXPECT_EQ(car_row["budgeted"], (json{0.0}));
  EXPECT_EQ(car_row["ownBudgeted"], (json{0.0}));
  EXPECT_EQ(car_row["actual"], (json{20.0}));
  const json& power_row = find(rows, "Power");
  EXPECT_EQ(power_row["parentId"], home);
  EXPECT_EQ(power_row["isParent"], false);
  // A row without children answers false here, not true for an empty set. Its ownBudgeted also
  // stays 0 although it has a budget of 60; that field is filled for parents only.
  EXPECT_EQ(power_row["allChildrenBudgeted"], false);
  EXPECT_EQ(power_row["ownBudgeted"], (json{0.0}));

  // Children 60+40+80 and Home's own 30; actuals 55+20+5+6 and Home's own 12.
  EXPECT_EQ(g["expenseTotalsBudgeted"], (json{210.0}));
  EXPECT_EQ(g["expenseTotalsActual"], (json{98.0}));
  // Income is booked as a positive amount and is shown with the same sign.
  EXPECT_EQ(names(g["incomeRows"]), (std::vector<std::string>{"Pay"}));
  EXPECT_EQ(g["incomeTotalsActual"], (json{1000.0}));
}

// A child is nested only under a parent that has a row in the same section. Otherwise its parentId
// must be null, or the row would point at one that is not there.
TEST_F(BudgetGridTest, ChildOfAMissingParentRowStandsAtTheTopLevel) {
  const int64_t old = add_category("Old");
  const int64_t kept = add_category("Kept", old);
  // Deactivating the parent removes its row but not the child's, whose spending must still be
  // shown and counted.
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {old});
  const int64_t work = add_category("Work", std::nullopt, std::nullopt, "income");
  // An expense category below an income one: the parent's row is in the other section, so Tools
  // stands alone. Bonus shares the parent's type and stays nested, and its 200 is what gives Work
  // a row.
  const int64_t tools = add_category("Tools", work);
  const int64_t bonus = add_category("Bonus", work, std::nullopt, "income");
  spend("2024-01-03", -15, kept);
  budget(tools, "2024-01", 25);
  spend("2024-01-04", -10, tools);
  spend("2024-01-05", 200, bonus);

  const json g = grid("2024-01", "2024-01");
  EXPECT_EQ(names(g["expenseRows"]), (std::vector<std::string>{"Kept", "Tools"}));
  EXPECT_EQ(find(g["expenseRows"], "Kept")["parentId"], nullptr);
  EXPECT_EQ(find(g["expenseRows"], "Tools")["parentId"], nullptr);
  EXPECT_EQ(g["expenseTotalsBudgeted"], (json{25.0}));
  // 15 from Kept and 10 from Tools, so neither is lost for want of a parent row.
  EXPECT_EQ(g["expenseTotalsActual"], (json{25.0}));
  EXPECT_EQ(names(g["incomeRows"]), (std::vector<std::string>{"Work", "Bonus"}));
  EXPECT_EQ(g["incomeTotalsActual"], (json{200.0}));
}

// Spending booked on a parent gives it a budget at auto-fill; the grid shows
// it on the parent's row and in the totals, as the forecast counts it.
TEST_F(BudgetGridTest, AParentsAutoFilledBudgetAgreesWithTheForecast) {
  const int64_t food = add_category("Food");
  const int64_t groceries = add_category("Groceries", food);
  // The same spending in all three months makes the averages plain: 90 for what is booked on Food
  // itself and 30 for Groceries. These are the two budgets the fill reports.
  for (const std::string& m : previous_months(current_month(), 3)) {
    spend(m + "-05", -90, food);
    spend(m + "-06", -30, groceries);
  }
  EXPECT_EQ(commands.ok("auto_fill_budgets", json{{"targetMonth", current_month()}, {"lookbackMonths", 3}}), 2);

  const json g = grid(current_month(), current_month());
  const json& food_row = find(g["expenseRows"], "Food");
  EXPECT_EQ(food_row["ownBudgeted"], (json{90.0}));
  // The only child has a budget, so the row shows 90 + 30, while ownBudgeted keeps the parent's
  // part apart.
  EXPECT_EQ(food_row["budgeted"], (json{120.0}));
  EXPECT_EQ(find(g["expenseRows"], "Groceries")["budgeted"], (json{30.0}));
  EXPECT_EQ(g["expenseTotalsBudgeted"], (json{120.0}));
  const json prefs = commands.ok("get_budget_forecast_prefs");
  // The forecast counts in whole cents, so this is the grid's 120.00. It is read before Home gets
  // its budget below, which would raise the sum.
  EXPECT_EQ(prefs["budgetCents"], 12000);

  // A parent whose only figure is its own budget still has its row, so the
  // amount can be changed or cleared there.
  const int64_t home = add_category("Home");
  add_category("Power", home);
  budget(home, current_month(), 45);
  // Asked for again because the first answer was taken before Home existed.
  const json again = grid(current_month(), current_month());
  const json& home_row = find(again["expenseRows"], "Home");
  EXPECT_EQ(home_row["ownBudgeted"], (json{45.0}));
  EXPECT_EQ(home_row["remaining"], (json{45.0}));
}

// Elsewhere a budget of 0 on a top-level category gives it a row. Under a parent without any
// figures it does not: the parent's row is left out and the child's goes with it.
TEST_F(BudgetGridTest, ParentWithNothingTakesItsChildrenAlong) {
  const int64_t quiet = add_category("Quiet");
  const int64_t hush = add_category("Hush", quiet);
  budget(hush, "2024-01", 0);
  const json g = grid("2024-01", "2024-01");
  EXPECT_EQ(g["expenseRows"], json::array());
}

// On outflows in active expense categories, each month's expense actuals
// equal the categorised total that spending_by_category counts.
TEST_F(BudgetGridTest, ExpenseActualsMatchCategorisedSpending) {
  // January is 12.5 + 7.25 + 40 + 9.99 = 69.74 and February 3.3 + 61 = 64.3. The rows mix a
  // parent, its child and two accounts, the places where the two commands could come to count
  // differently.
  const int64_t food = add_category("Food");
  const int64_t bread = add_category("Bread", food);
  const int64_t fuel = add_category("Fuel");
  const int64_t card = add_account("Card", "credit_card");
  spend("2024-01-02", -12.5, food);
  spend("2024-01-03", -7.25, bread);
  spend("2024-01-20", -40, fuel);
  row(card, "2024-01-21", -9.99, fuel);
  spend("2024-02-02", -3.3, bread);
  spend("2024-02-14", -61, fuel);
  add_transaction(checking, "2024-02-15", -8, "Nobody");
  const json g = grid("2024-01", "2024-02");
  // The first element spells out std::tuple, which fixes the type of the list; the number is the
  // period's index in the grid. February ends on the 29th because 2024 is a leap year.
  for (auto [i, from, to] : {std::tuple{0, "2024-01-01", "2024-01-31"}, {1, "2024-02-01", "2024-02-29"}}) {
    const json spent =
        commands.ok("spending_by_category", json{{"dateFrom", from}, {"dateTo", to}, {"accountId", nullptr}});
    double categorised = 0;
    for (const json& r : spent) {
      // Uncategorised spending comes back with a null id. The grid has no place for it, so it is
      // skipped before the two sums are compared.
      if (!r["categoryId"].is_null()) categorised += r["amount"].get<double>();
    }
    EXPECT_DOUBLE_EQ(g["expenseTotalsActual"][i].get<double>(), categorised) << from;
  }
}

}  // namespace
}  // namespace quillora::services::budgets
