// Savings goals: their checks, the three states of the target date, and the
// balance through today beside each.
#include "services/planning/savings_goals/savings_goals.h"

#include <gtest/gtest.h>

#include <string>

#include "services/register/balance_calculator/balance_calculator.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::savings_goals {
namespace {

using testing::error_text;

// Exercises creating, updating, listing and deleting savings goals against a ledger that holds one
// savings account. Each test fills an input with goal or change, calls the service, and compares
// either the returned goal or the exact error text. Some inputs break several rules at once, so
// the message that comes back also fixes the order of the checks. Timestamps are overwritten by
// SQL where a test needs to see whether a row was written or in what order goals are listed.
class SavingsGoalsTest : public testing::LedgerTest {
 protected:
  // The initialiser runs after the base class is constructed, and goal() uses this id as the
  // default account.
  std::int64_t account = add_account("Savings", "savings");

  NewSavingsGoal goal(std::string name = "Holiday", double target = 1000) {
    return NewSavingsGoal{std::move(name), account, target, std::nullopt};
  }
  // Carries no changes until the test sets a field; sent as it is, the update is refused.
  UpdateSavingsGoal change(std::int64_t id) {
    UpdateSavingsGoal u;
    u.id = id;
    return u;
  }
  // The flag marks the date as part of the update. True with no value clears the stored date, and
  // a field left at its default keeps it.
  static db::Tri<std::string> date_text(std::string s) { return {true, std::move(s)}; }
};

TEST_F(SavingsGoalsTest, CreateChecksInOrderAndKeepsTheDateAsSent) {
  struct Case {
    NewSavingsGoal input;
    const char* message;
  };
  // The messages show the order: name, amount, date, then account. The first row breaks all four
  // rules and reports only the name; each later group mends one more field, until only the missing
  // account 999 is left. An empty date string is refused, while an absent date passes.
  const Case cases[] = {
      {{"   ", 999, 0, "bad"}, "Validation error: Goal name cannot be empty"},
      {{"Car", 999, 0, "bad"}, "Validation error: Target amount must be greater than zero"},
      {{"Car", 999, -1, std::nullopt}, "Validation error: Target amount must be greater than zero"},
      {{"Car", 999, 5, "2026-02-30"}, "Validation error: Invalid target date: 2026-02-30 (expected YYYY-MM-DD)"},
      {{"Car", 999, 5, ""}, "Validation error: Invalid target date:  (expected YYYY-MM-DD)"},
      {{"Car", 999, 5, std::nullopt}, "Validation error: Account 999 does not exist"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(create_savings_goal(db(), c.input)), c.message);
  // A refused goal leaves no row behind.
  EXPECT_EQ(query_int("SELECT count(*) FROM savings_goals"), 0);

  // The name is trimmed of Unicode spaces and line breaks as well as plain spaces, and 0.01 shows
  // that a small positive target is accepted.
  NewSavingsGoal in = goal("\u3000 House \n", 0.01);
  // A date without zero padding is accepted and stored as written, not rewritten as 2027-06-01.
  in.target_date = "2027-6-1";
  const SavingsGoal made = create_savings_goal(db(), in).value();
  EXPECT_EQ(made.name, "House");
  EXPECT_EQ(made.target_amount, 0.01);
  EXPECT_EQ(made.target_date, "2027-6-1");
  EXPECT_EQ(made.account_name, "Savings");
}

TEST_F(SavingsGoalsTest, UpdateChangesOnlyWhatItCarries) {
  NewSavingsGoal in = goal();
  in.target_date = "2027-01-01";
  const SavingsGoal made = create_savings_goal(db(), in).value();
  // A fixed old stamp shows whether an update wrote the row: it must survive the refused empty
  // update and change with the rename.
  exec("UPDATE savings_goals SET updated_at = '2020-01-01 00:00:00'");

  EXPECT_EQ(error_text(update_savings_goal(db(), change(made.id))), "Validation error: No fields to update");
  EXPECT_EQ(query_text("SELECT updated_at FROM savings_goals"), "2020-01-01 00:00:00");

  UpdateSavingsGoal rename = change(made.id);
  rename.name = " Trip ";
  const SavingsGoal renamed = update_savings_goal(db(), rename).value();
  EXPECT_EQ(renamed.name, "Trip");
  EXPECT_EQ(renamed.target_date, "2027-01-01") << "an absent date is kept";
  EXPECT_NE(renamed.updated_at, "2020-01-01 00:00:00");

  UpdateSavingsGoal clear = change(made.id);
  // Sent without a value, the date is removed; in the rename above it was not sent and stayed.
  clear.target_date = {true, std::nullopt};
  EXPECT_FALSE(update_savings_goal(db(), clear).value().target_date.has_value());

  const std::int64_t other = add_account("Other", "savings");
  UpdateSavingsGoal move = change(made.id);
  move.account_id = other;
  move.target_amount = 50;
  move.target_date = date_text("2028-12-31");
  const SavingsGoal moved = update_savings_goal(db(), move).value();
  EXPECT_EQ(moved.account_name, "Other");
  EXPECT_EQ(moved.target_amount, 50);
  EXPECT_EQ(moved.target_date, "2028-12-31");

  struct Case {
    UpdateSavingsGoal input;
    const char* message;
  };
  UpdateSavingsGoal blank = change(made.id);
  blank.name = "  ";
  UpdateSavingsGoal nowhere = change(made.id);
  nowhere.account_id = 999;
  UpdateSavingsGoal zero = change(made.id);
  zero.target_amount = 0;
  UpdateSavingsGoal bad_date = change(made.id);
  bad_date.target_date = date_text("2026-02-30");
  UpdateSavingsGoal missing = change(777);
  missing.target_amount = 5;
  // Both the id and the amount are wrong here. The amount is reported, so the fields are checked
  // before the goal is looked up; with a valid amount the same id gives "Not found".
  UpdateSavingsGoal missing_and_bad = change(777);
  missing_and_bad.target_amount = -5;
  const Case cases[] = {
      {blank, "Validation error: Goal name cannot be empty"},
      {nowhere, "Validation error: Account 999 does not exist"},
      {zero, "Validation error: Target amount must be greater than zero"},
      {bad_date, "Validation error: Invalid target date: 2026-02-30 (expected YYYY-MM-DD)"},
      {missing, "Not found: Savings goal 777 not found"},
      {missing_and_bad, "Validation error: Target amount must be greater than zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(update_savings_goal(db(), c.input)), c.message);
}

TEST_F(SavingsGoalsTest, ListOldestFirstWithTheBalanceThroughToday) {
  // The two dates lie so far apart that today falls between them whenever the test runs.
  add_transaction(account, "2000-01-01", 300);
  add_transaction(account, "2999-01-01", 5000);  // not yet in the account
  ASSERT_TRUE(balance_calculator::recalculate_account(db(), account).ok());
  const std::int64_t first = create_savings_goal(db(), goal("A")).value().id;
  const std::int64_t second = create_savings_goal(db(), goal("B")).value().id;
  const std::int64_t oldest = create_savings_goal(db(), goal("C")).value().id;
  // All three goals get the same stamp and then C alone an earlier one. C must therefore come
  // first although it was created last, and A and B, now tied, must keep the order they were
  // created in.
  exec("UPDATE savings_goals SET created_at = '2020-01-01 00:00:00'");
  exec("UPDATE savings_goals SET created_at = '2019-01-01 00:00:00' WHERE id = ?1", {oldest});

  const auto goals = list_savings_goals(db()).value();
  ASSERT_EQ(goals.size(), 3u);
  EXPECT_EQ(goals[0].id, oldest);
  EXPECT_EQ(goals[1].id, first);
  EXPECT_EQ(goals[2].id, second);
  // The later 5000 is left out; with it the balance would be 5300.
  EXPECT_EQ(goals[0].account_balance_through_today, 300);

  ASSERT_TRUE(delete_savings_goal(db(), first).ok());
  // Deleting the same goal again is an error, not a silent success.
  EXPECT_EQ(error_text(delete_savings_goal(db(), first)),
            "Not found: Savings goal " + std::to_string(first) + " not found");
  // B and C still exist at this point, so the empty list shows that removing the account removed
  // them.
  exec("DELETE FROM accounts WHERE id = ?1", {account});
  EXPECT_TRUE(list_savings_goals(db()).value().empty()) << "goals go with their account";
}

}  // namespace
}  // namespace quillora::services::savings_goals
