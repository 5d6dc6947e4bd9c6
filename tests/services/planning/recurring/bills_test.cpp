// The bill store: creating, reading, changing and deleting bills, and the
// cached next due date.
#include "services/planning/recurring/bills.h"

#include <gtest/gtest.h>

#include <functional>

#include "services/planning/recurring/recurring_fixture.h"

namespace quillora::services::recurring {
namespace {

using testing::error_text;

using BillsTest = testing::RecurringTest;

// Each case spoils one fresh, valid bill. The first two carry two faults each, which fixes the
// order: frequency is checked before payee, and payee before start date.
TEST_F(BillsTest, CreateChecksInOrder) {
  const int64_t cat = add_category("Utilities");
  struct Case {
    std::function<void(NewRecurringBill&)> edit;
    // The exact error text, or an empty string when the bill must be accepted.
    const char* message;
  };
  // Range limits are pinned from both sides: an interval of 101 fails and 100 passes, day 33 fails
  // and 32 passes, 91 days ahead fails and 90 passes. An end date one day before the 2025-01-01
  // start fails, while one equal to it passes. A target account is looked up even when the bill is
  // not a transfer, and the reminder days accept -4.
  const Case cases[] = {
      {[](auto& in) { in.frequency = "Monthly"; in.payee = "  "; }, "Validation error: Invalid frequency: Monthly"},
      {[](auto& in) { in.payee = "   "; in.start_date = ""; }, "Validation error: Payee cannot be empty"},
      {[](auto& in) { in.start_date = ""; }, "Validation error: Start date is required"},
      {[](auto& in) { in.start_date = " "; }, "Validation error: Start date is not a valid date"},
      {[](auto& in) { in.start_date = "2024-02-30"; }, "Validation error: Start date is not a valid date"},
      {[](auto& in) { in.start_date = "2024-2-3"; }, "Validation error: Start date is not a valid date"},
      {[](auto& in) { in.start_date = "1899-12-31"; }, "Validation error: Start date must be between 1900 and 2100"},
      {[](auto& in) { in.end_date = "2025-13-01"; }, "Validation error: End date is not a valid date"},
      {[](auto& in) { in.end_date = "2101-01-01"; }, "Validation error: End date must be between 1900 and 2100"},
      {[](auto& in) { in.end_date = "2024-12-31"; }, "Validation error: End date must be on or after the start date"},
      {[](auto& in) { in.interval_count = 0; }, "Validation error: Repeat interval must be between 1 and 100"},
      {[](auto& in) { in.interval_count = 101; }, "Validation error: Repeat interval must be between 1 and 100"},
      {[](auto& in) { in.day_of_month = 0; },
       "Validation error: Day of month must be between 1 and 31, or 32 for the last day of the month"},
      {[](auto& in) { in.day_of_month = 33; },
       "Validation error: Day of month must be between 1 and 31, or 32 for the last day of the month"},
      {[](auto& in) { in.day_of_week = -1; }, "Validation error: Day of week must be between 0 (Sunday) and 6 (Saturday)"},
      {[](auto& in) { in.day_of_week = 7; }, "Validation error: Day of week must be between 0 (Sunday) and 6 (Saturday)"},
      {[](auto& in) { in.auto_enter_days_ahead = -1; },
       "Validation error: Days before the due date must be between 0 and 90"},
      {[](auto& in) { in.auto_enter_days_ahead = 91; },
       "Validation error: Days before the due date must be between 0 and 90"},
      {[](auto& in) { in.is_transfer = true; }, "Validation error: Transfer must specify a target account"},
      {[&](auto& in) { in.is_transfer = true; in.transfer_to_account_id = a; },
       "Validation error: Cannot transfer to the same account"},
      {[](auto& in) { in.account_id = 999; }, "Not found: Account 999 not found"},
      {[](auto& in) { in.transfer_to_account_id = 998; }, "Not found: Account 998 not found"},
      {[](auto& in) { in.category_id = 997; }, "Not found: Category 997 not found"},
      // Accepted edges.
      {[](auto& in) { in.end_date = "2025-01-01"; }, ""},
      {[](auto& in) { in.interval_count = 100; in.day_of_month = 32; in.auto_enter_days_ahead = 90; }, ""},
      {[&](auto& in) { in.category_id = cat; in.day_of_week = 6; in.remind_days_ahead = -4; }, ""},
  };
  // Counts the accepted cases, so the final row count shows that no refused bill was stored.
  int made = 0;
  for (const Case& c : cases) {
    NewRecurringBill in = bill(a, "2025-01-01");
    c.edit(in);
    auto r = create_recurring_bill(db(), in);
    EXPECT_EQ(error_text(r), c.message) << c.message;
    if (r.ok()) ++made;
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_bills"), made);
}

TEST_F(BillsTest, CreateStoresTheDefaultsAndTrimsThePayee) {
  NewRecurringBill in = bill(a, "2025-01-01");
  in.payee = "  Power Co \t";
  const RecurringBill got = get(create(in));
  EXPECT_EQ(got.payee, "Power Co");
  EXPECT_EQ(got.interval_count, 1);
  // A single check over the joined optionals fails if one of them is set, and an empty string in a
  // text field would count as set.
  EXPECT_FALSE(got.category_id || got.category_name || got.memo || got.end_date || got.day_of_month ||
               got.day_of_week || got.transfer_to_account_id);
  EXPECT_FALSE(got.auto_enter);
  EXPECT_EQ(got.auto_enter_days_ahead, 0);
  EXPECT_EQ(got.remind_days_ahead, 3);
  EXPECT_TRUE(got.is_active);
  EXPECT_FALSE(got.is_transfer);
  // A bill that is not a transfer keeps the sign it was given.
  EXPECT_EQ(got.amount, -50);
}

TEST_F(BillsTest, ATransferKeepsTheMagnitudeAndNoCategoryEvenAMissingOne) {
  NewRecurringBill in = bill(a, "2025-01-01", "monthly", -250);
  in.is_transfer = true;
  in.transfer_to_account_id = b;
  // No such category exists, yet creation succeeds, because a transfer's category is dropped and
  // not looked up. The same kind of id on a plain bill is refused.
  in.category_id = 4242;
  const RecurringBill got = get(create(in));
  EXPECT_EQ(got.amount, 250);
  EXPECT_FALSE(got.category_id);
  EXPECT_TRUE(got.is_transfer);
  EXPECT_EQ(got.transfer_to_account_id, b);
  // Listed under its source account only.
  EXPECT_EQ(list_recurring_bills(db(), a)->size(), 1u);
  EXPECT_EQ(list_recurring_bills(db(), b)->size(), 0u);
}

// The bill due later is created first, so id order and due order disagree and the list has to sort
// by date.
TEST_F(BillsTest, ReadsAndLists) {
  const int64_t cat = add_category("Utilities");
  NewRecurringBill in = bill(a, day_offset(10));
  in.category_id = cat;
  const int64_t later = create(in);
  const int64_t sooner = create(bill(b, day_offset(3)));
  EXPECT_EQ(get(later).category_name, "Utilities");
  exec("PRAGMA foreign_keys = OFF; UPDATE recurring_bills SET category_id = 9999 WHERE id = " + std::to_string(later) +
       "; PRAGMA foreign_keys = ON;");
  const RecurringBill dangling = get(later);
  EXPECT_EQ(dangling.category_id, 9999);
  // The bill is still returned with its stored id; only the name is empty.
  EXPECT_FALSE(dangling.category_name);

  auto all = list_recurring_bills(db(), std::nullopt);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, sooner);
  EXPECT_EQ((*all)[1].id, later);
  // An unknown account gives an empty list, while an unknown bill id is an error.
  EXPECT_TRUE(list_recurring_bills(db(), 777)->empty());
  EXPECT_EQ(error_text(get_recurring_bill(db(), 0)), "Not found: Recurring bill 0 not found");
}

TEST_F(BillsTest, NextDueDateFollowsTheScheduleAndTheHandledOccurrences) {
  // Started a year ago, nothing handled: the first monthly date from today.
  NewRecurringBill monthly = bill(a, month_day(-12, 1));
  const int64_t id = create(monthly);
  // A bill due today still counts as next. On the 1st the answer is today; on the 15th of March it
  // would be the 1st of April.
  const std::string first = today().day() == date::day{1} ? month_day(0, 1) : month_day(1, 1);
  EXPECT_EQ(next_due(id), first);
  // An amount-only override leaves it; a skip moves past it.
  services::recurring::EditOccurrenceInput edit;
  edit.recurring_bill_id = id;
  edit.occurrence_date = first;
  edit.amount = {true, -75.0};
  ASSERT_EQ(error_text(edit_occurrence_override(db(), edit)), "");
  EXPECT_EQ(next_due(id), first);
  ASSERT_EQ(error_text(skip_occurrence(db(), id, first)), "");
  // Adding a calendar month is sound here because the day is the 1st, which every month has.
  const std::string second = platform::format_ymd(
      date::year_month_day{*platform::parse_ymd(first)} + date::months{1});
  EXPECT_EQ(next_due(id), second);
  // A dismissed next date is passed over at once.
  ASSERT_EQ(error_text(dismiss_occurrence(db(), id, second)), "");
  // Both the first and second dates are now handled, so the answer has to lie beyond them.
  EXPECT_NE(next_due(id), second);
  // Undoing the skip brings the first date back.
  ASSERT_EQ(error_text(undo_occurrence_override(db(), id, first)), "");
  // The second date is still dismissed, but the first is open again and comes earlier.
  EXPECT_EQ(next_due(id), first);

  // Ended in the past, or starting beyond the two-year horizon: the start.
  NewRecurringBill ended = bill(a, "2020-01-01");
  ended.end_date = "2021-01-01";
  EXPECT_EQ(next_due(create(ended)), "2020-01-01");
  // That is 1098 days, beyond two years even with a leap day in them.
  const std::string far = day_offset(3 * 366);
  EXPECT_EQ(next_due(create(bill(a, far, "yearly"))), far);
  // Every date of the horizon handled: the start, though it lies in the past.
  const int64_t weekly = create(bill(a, day_offset(-7), "weekly"));
  // Marks 116 weekly dates as skipped: n runs 0, 7, and so on to 805, since 798 is still below 800
  // and adds one more step. Counted from a week ago, the last lies 798 days after today, past the
  // two-year horizon of at most 731 days.
  exec("WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 7 FROM d WHERE n < 800) "
       "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_skipped) "
       "SELECT " + std::to_string(weekly) + ", date('" + day_offset(-7) + "', '+' || n || ' days'), 1 FROM d");
  // The raw insert does not touch the cached date. Renaming the bill goes through the update path,
  // which works the date out again.
  UpdateRecurringBill rename = change(weekly);
  rename.payee = "Gym";
  ASSERT_EQ(update(rename), "");
  EXPECT_EQ(next_due(weekly), day_offset(-7));
}

// An update field can be left out, given as null, or given a value. For memo, day of month and end
// date, a given null clears the stored value; for payee and interval count, null counts as left
// out.
TEST_F(BillsTest, UpdateTellsAbsentNullAndValueApart) {
  const int64_t cat = add_category("Utilities");
  NewRecurringBill in = bill(a, "2025-01-01");
  in.category_id = cat;
  in.memo = "meter 7";
  in.end_date = "2030-01-01";
  in.day_of_month = 5;
  const int64_t id = create(in);
  // A fresh change carries the id alone, which is refused because there is nothing to write.
  EXPECT_EQ(update(change(id)), "Validation error: No fields to update");
  UpdateRecurringBill u = change(id);
  u.payee = std::nullopt;  // null payee = unchanged
  u.memo = {true, std::nullopt};
  u.day_of_month = {true, std::nullopt};
  u.interval_count = std::nullopt;
  ASSERT_EQ(update(u), "");
  RecurringBill got = get(id);
  EXPECT_EQ(got.payee, "Power Co");
  EXPECT_FALSE(got.memo);
  EXPECT_FALSE(got.day_of_month);
  // Neither the end date nor the category was named in this update, so both keep their values.
  EXPECT_EQ(got.end_date, "2030-01-01");
  EXPECT_EQ(got.category_id, cat);
  // Starting from a fresh change keeps the earlier fields from being sent again.
  u = change(id);
  u.end_date = {true, std::nullopt};
  u.is_active = false;
  ASSERT_EQ(update(u), "");
  got = get(id);
  EXPECT_FALSE(got.end_date);
  EXPECT_FALSE(got.is_active);
  EXPECT_EQ(got.category_id, cat);

  u = change(id);
  u.payee = "Water";
  // The new payee is valid but the category is not. The whole update has to fail, so the old name
  // must still be stored afterwards.
  u.category_id = {true, 999};
  EXPECT_EQ(update(u), "Not found: Category 999 not found");
  EXPECT_EQ(get(id).payee, "Power Co");
  u = change(4040);
  u.payee = "Water";
  EXPECT_EQ(update(u), "Not found: Recurring bill 4040 not found");
  EXPECT_EQ(error_text(delete_recurring_bill(db(), 4040)), "Not found: Recurring bill 4040 not found");
}

// Validation looks at values that differ from the stored ones, so a bill with odd stored data can
// still be renamed by a caller that sends every field back.
TEST_F(BillsTest, UpdateChecksOnlyChangedScheduleValues) {
  const int64_t id = create(bill(a, "2025-01-01"));
  // Stored oddities from a hand-edited file pass while resent unchanged.
  exec("UPDATE recurring_bills SET interval_count = 0, frequency = 'monthly', start_date = '2025-1-1', "
       "end_date = '2024-01-01', day_of_month = 40 WHERE id = " + std::to_string(id));
  UpdateRecurringBill same = change(id);
  same.interval_count = 0;
  same.start_date = "2025-1-1";
  same.end_date = {true, "2024-01-01"};
  same.day_of_month = {true, 40};
  same.payee = "Gas";
  EXPECT_EQ(update(same), "");

  struct Case {
    std::function<void(UpdateRecurringBill&)> edit;
    const char* message;
  };
  // Puts a valid bill back, so the refusals below come from the changed values and not from the
  // oddities stored above.
  exec("UPDATE recurring_bills SET interval_count = 1, start_date = '2025-01-01', end_date = '2026-01-01', "
       "day_of_month = 5 WHERE id = " + std::to_string(id));
  // An empty start date is called invalid here, while creation calls it missing. Moving only the
  // start to 2026-06-01 is checked against the stored end of 2026-01-01 and fails; clearing the
  // end in the same update lets it pass. That accepted case is written to the bill, so the cases
  // after it run with the later start and no end date.
  const Case cases[] = {
      {[](auto& u) { u.frequency = "Weekly"; }, "Validation error: Invalid frequency: Weekly"},
      {[](auto& u) { u.payee = " "; u.frequency = "daily"; }, "Validation error: Payee cannot be empty"},
      {[](auto& u) { u.interval_count = 101; }, "Validation error: Repeat interval must be between 1 and 100"},
      {[](auto& u) { u.start_date = ""; }, "Validation error: Start date is not a valid date"},
      {[](auto& u) { u.start_date = "1899-12-31"; }, "Validation error: Start date must be between 1900 and 2100"},
      {[](auto& u) { u.end_date = {true, "2026-02-30"}; }, "Validation error: End date is not a valid date"},
      {[](auto& u) { u.start_date = "2026-06-01"; }, "Validation error: End date must be on or after the start date"},
      {[](auto& u) { u.start_date = "2026-06-01"; u.end_date = {true, std::nullopt}; }, ""},
      {[](auto& u) { u.day_of_month = {true, 33}; },
       "Validation error: Day of month must be between 1 and 31, or 32 for the last day of the month"},
      {[](auto& u) { u.day_of_week = {true, 7}; },
       "Validation error: Day of week must be between 0 (Sunday) and 6 (Saturday)"},
      {[](auto& u) { u.auto_enter_days_ahead = 91; },
       "Validation error: Days before the due date must be between 0 and 90"},
      {[](auto& u) { u.is_transfer = true; u.transfer_to_account_id = {true, 555}; },
       "Not found: Account 555 not found"},
  };
  for (const Case& c : cases) {
    // Every case begins with an empty change to the same bill, but the stored bill itself is not
    // reset between cases.
    UpdateRecurringBill u = change(id);
    c.edit(u);
    EXPECT_EQ(update(u), c.message) << c.message;
  }
}

TEST_F(BillsTest, ArmingAutoEntryNeedsAStartDateThePassCanRead) {
  const int64_t id = create(bill(a, "2025-01-01"));
  // Written directly, because creation refuses a start date before 1900.
  exec("UPDATE recurring_bills SET start_date = '0001-01-01' WHERE id = " + std::to_string(id));
  UpdateRecurringBill arm = change(id);
  arm.auto_enter = true;
  const char* refused =
      "Validation error: Auto-enter needs a valid start date. This bill's start date is 0001-01-01; set it between "
      "1900 and 2100 first.";
  EXPECT_EQ(update(arm), refused);
  // Off, then on again while armed: refused only when it becomes armed.
  UpdateRecurringBill pause = change(id);
  pause.is_active = false;
  ASSERT_EQ(update(pause), "");
  // Set directly while the bill is paused, since turning auto-entry on through an active bill's
  // update is refused. Resuming is then the step that would arm it, so the start date is checked
  // there too.
  exec("UPDATE recurring_bills SET auto_enter = 1 WHERE id = " + std::to_string(id));
  UpdateRecurringBill resume = change(id);
  resume.is_active = true;
  EXPECT_EQ(update(resume), refused);
  // The earlier change still asks for auto-entry. Adding a readable start date and the active flag
  // makes it pass, because the check uses the values the bill will have after the update and not
  // the stored ones.
  arm.start_date = "2025-03-01";
  arm.is_active = true;
  EXPECT_EQ(update(arm), "");
  EXPECT_TRUE(get(id).auto_enter);
}

TEST_F(BillsTest, UpdateHoldsANamedTransferToATargetOtherThanItsAccount) {
  const int64_t plain = create(bill(a, "2025-01-01"));
  UpdateRecurringBill u = change(plain);
  // The same change is reused and gains a field at each step: no target fails, the bill's own
  // account fails, another account passes.
  u.is_transfer = true;
  EXPECT_EQ(update(u), "Validation error: Transfer must specify a target account");
  u.transfer_to_account_id = {true, a};
  EXPECT_EQ(update(u), "Validation error: Cannot transfer to the same account");
  u.transfer_to_account_id = {true, b};
  // Creation would turn this into 30; an update stores it as given.
  u.amount = -30;
  EXPECT_EQ(update(u), "");
  EXPECT_EQ(get(plain).amount, -30);  // the sign stays on update
  // Clearing the target of a transfer is refused; turning the transfer off is not.
  UpdateRecurringBill clear = change(plain);
  clear.transfer_to_account_id = {true, std::nullopt};
  EXPECT_EQ(update(clear), "Validation error: Transfer must specify a target account");
  // The change still clears the target, but it also ends the transfer, so no target is needed any
  // more.
  clear.is_transfer = false;
  EXPECT_EQ(update(clear), "");

  // A transfer whose target account is gone can still be paused or renamed.
  NewRecurringBill t = bill(a, "2025-01-01");
  t.is_transfer = true;
  t.transfer_to_account_id = b;
  const int64_t orphan = create(t);
  // Removes the target directly, because an update that clears it on a transfer is refused.
  exec("UPDATE recurring_bills SET transfer_to_account_id = NULL WHERE id = " + std::to_string(orphan));
  UpdateRecurringBill pause = change(orphan);
  // Neither the transfer flag nor the target is named here, so the target rule is not applied. If
  // it were, a bill in this state could not even be paused.
  pause.is_active = false;
  pause.payee = "Old savings";
  EXPECT_EQ(update(pause), "");
  EXPECT_FALSE(get(orphan).is_active);
}

// Entering and skipping leave two overrides, and both go with the bill. The ledger row stays and
// keeps its bill id and source although that bill no longer exists, so code reading the id must
// cope with finding no bill.
TEST_F(BillsTest, DeleteTakesTheOverridesAndLeavesTheEnteredRows) {
  const int64_t id = create(bill(a, "2025-01-01"));
  const int64_t row = enter(id, "2025-01-01");
  ASSERT_EQ(error_text(skip_occurrence(db(), id, "2025-02-01")), "");
  ASSERT_EQ(error_text(delete_recurring_bill(db(), id)), "");
  EXPECT_EQ(overrides(id), 0);
  EXPECT_EQ(query_int("SELECT recurring_bill_id FROM transactions WHERE id = ?1", {row}), id);
  EXPECT_EQ(query_text("SELECT source FROM transactions WHERE id = ?1", {row}), "recurring");
}

}  // namespace
}  // namespace quillora::services::recurring
