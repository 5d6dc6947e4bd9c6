// Overrides following a schedule edit, and the payments an edit must not
// leave to be paid twice.
#include "services/planning/recurring/schedule_remap.h"

#include <gtest/gtest.h>

#include "services/planning/recurring/auto_enter.h"
#include "services/planning/recurring/recurring_fixture.h"
#include "support/captured_log.h"

namespace quillora::services::recurring {
namespace {

using testing::error_text;

class RemapTest : public testing::RecurringTest {
 protected:
  int64_t monthly_on(unsigned day, std::string start) {
    NewRecurringBill in = bill(a, std::move(start));
    in.day_of_month = static_cast<int32_t>(day);
    return create(in);
  }
  std::string move_to_day(int64_t id, int32_t day) {
    UpdateRecurringBill u = change(id);
    u.day_of_month = {true, day};
    return update(u);
  }
  void amount_override(int64_t id, const std::string& date, double amount) {
    ASSERT_EQ(error_text(edit_occurrence_override(db(), {id, date, {true, amount}, {}, {}})), "");
  }
  int64_t dismissed(int64_t id) {
    return query_int("SELECT COUNT(*) FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND is_dismissed = 1",
                     {id});
  }
  static std::string weekday_after(const std::string& d, int days) {
    return platform::format_ymd(date::year_month_day{date::sys_days{*platform::parse_ymd(d)} + date::days{days}});
  }
};

TEST_F(RemapTest, ASkipFollowsItsOccurrenceToTheNewDay) {
  const int64_t id = monthly_on(15, "2024-01-15");
  ASSERT_EQ(error_text(skip_occurrence(db(), id, "2024-03-15")), "");
  ASSERT_EQ(move_to_day(id, 20), "");
  EXPECT_EQ(state_of(id, "2024-03-15"), "none");
  EXPECT_EQ(state_of(id, "2024-03-20"), "skipped");
}

TEST_F(RemapTest, CollisionsOnTheNewDate) {
  struct Case {
    const char* name;
    bool from_entered;   // the 15th entered, else only skipped
    bool target_entered; // the 20th entered, else only an amount
    const char* from_after;
    const char* target_after;
    const char* event;
  } cases[] = {
      {"stamp wins", true, false, "none", "entered", "Schedule edit: entered stamp won an override collision"},
      {"target stamped", true, true, "entered", "entered",
       "Schedule edit: override left in place, target date already stamped"},
      {"only a skip", false, false, "skipped", "", "Schedule edit: override left in place, target date already stamped"},
  };
  for (const Case& c : cases) {
    const int64_t id = monthly_on(15, "2024-01-15");
    if (c.from_entered) {
      enter(id, "2024-03-15");
    } else {
      ASSERT_EQ(error_text(skip_occurrence(db(), id, "2024-03-15")), "");
    }
    amount_override(id, "2024-03-20", -99);
    if (c.target_entered) enter(id, "2024-03-20");
    testing::CapturedLog log;
    ASSERT_TRUE(log.started()) << log.start_error();
    ASSERT_EQ(move_to_day(id, 20), "") << c.name;
    log.stop();
    EXPECT_EQ(state_of(id, "2024-03-15"), c.from_after) << c.name;
    EXPECT_EQ(state_of(id, "2024-03-20"), c.target_after) << c.name;
    EXPECT_EQ(query_double("SELECT amount FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND "
                           "occurrence_date = '2024-03-20'",
                           {id}),
              -99)
        << c.name;
    EXPECT_TRUE(log.contains(c.event)) << c.name;
    EXPECT_EQ(dismissed(id), 0) << c.name;
  }
}

TEST_F(RemapTest, AnUnchangedScheduleMovesNothing) {
  const int64_t id = monthly_on(15, "2024-01-15");
  enter(id, "2024-02-15");
  ASSERT_EQ(error_text(skip_occurrence(db(), id, "2024-03-15")), "");
  UpdateRecurringBill same = change(id);
  same.frequency = "monthly";
  same.start_date = "2024-01-15";
  same.day_of_month = {true, 15};
  ASSERT_EQ(update(same), "");
  EXPECT_EQ(state_of(id, "2024-02-15"), "entered");
  EXPECT_EQ(state_of(id, "2024-03-15"), "skipped");
  EXPECT_EQ(overrides(id), 2);
}

// Paid on the 1st for three months, then moved to the 20th: the first
// payment has no 20th before it and stays on its date, the other two pair
// with earlier 20ths, and the last paid month's 20th is dismissed rather
// than paid a second time.
TEST_F(RemapTest, AMonthlyEditDismissesTheNewDateOfAPaidPeriod) {
  const int64_t id = monthly_on(1, month_day(-3, 1));
  for (int m = -3; m <= -1; ++m) enter(id, month_day(m, 1));
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ASSERT_EQ(move_to_day(id, 20), "");
  log.stop();
  EXPECT_EQ(state_of(id, month_day(-3, 1)), "entered");
  EXPECT_EQ(state_of(id, month_day(-3, 20)), "entered");
  EXPECT_EQ(state_of(id, month_day(-2, 20)), "entered");
  EXPECT_EQ(state_of(id, month_day(-1, 20)), "dismissed");
  EXPECT_EQ(dismissed(id), 1);
  EXPECT_TRUE(log.contains("Schedule edit: dismissed occurrences already paid"));

  // The form saves the same schedule again: nothing more is dismissed.
  ASSERT_EQ(move_to_day(id, 20), "");
  EXPECT_EQ(dismissed(id), 1);
}

TEST_F(RemapTest, AWeeklyEditDismissesTheNewDateOfAPaidPeriod) {
  const std::string start = day_offset(-20);
  const int64_t id = create(bill(a, start, "weekly"));
  for (int w = 0; w < 3; ++w) enter(id, weekday_after(start, 7 * w));
  const unsigned weekday = date::weekday{date::sys_days{*platform::parse_ymd(weekday_after(start, 4))}}.c_encoding();
  UpdateRecurringBill u = change(id);
  u.day_of_week = {true, static_cast<int32_t>(weekday)};
  ASSERT_EQ(update(u), "");
  EXPECT_EQ(state_of(id, start), "entered");
  EXPECT_EQ(state_of(id, weekday_after(start, 4)), "entered");
  EXPECT_EQ(state_of(id, weekday_after(start, 11)), "entered");
  EXPECT_EQ(state_of(id, weekday_after(start, 18)), "dismissed");
  EXPECT_EQ(dismissed(id), 1);
}

// Rent on the 1st, entered by the unlock pass through the month whose 20th
// is still ahead, moved to the 20th before that day comes: the next pass,
// reaching the 20th, enters nothing, so that month is paid once. (When
// today is past the 20th, the last month is next month, entered ahead.)
TEST_F(RemapTest, ARentMovedBeforeItsNewDayIsNotPaidAgain) {
  const int last = static_cast<unsigned>(today().day()) < 20 ? 0 : 1;
  const std::string last_twentieth = month_day(last, 20);
  NewRecurringBill in = bill(a, month_day(last - 3, 1), "monthly", -1650);
  in.day_of_month = 1;
  in.auto_enter = true;
  in.auto_enter_days_ahead = static_cast<int32_t>(
      (date::sys_days{*platform::parse_ymd(last_twentieth)} - date::sys_days{today()}).count());
  const int64_t id = create(in);
  auto first = services::recurring::auto_enter_after_unlock(db());
  ASSERT_TRUE(first.ok()) << error_text(first);
  ASSERT_EQ(first->entered.size(), 4u);
  EXPECT_EQ(first->entered.back().date, month_day(last, 1));

  ASSERT_EQ(move_to_day(id, 20), "");
  EXPECT_EQ(state_of(id, last_twentieth), "dismissed");
  auto second = services::recurring::auto_enter_after_unlock(db());
  ASSERT_TRUE(second.ok()) << error_text(second);
  EXPECT_TRUE(second->entered.empty());
  EXPECT_EQ(rows(a), 4);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1 AND substr(date, 1, 7) = ?2",
                      {a, last_twentieth.substr(0, 7)}),
            1);
}

// Weekly, paid through today, moved four days later: the new date after
// today still lies in the week today's payment paid for.
TEST_F(RemapTest, AWeeklyEditBeforeTheNewDayDismissesIt) {
  const std::string start = day_offset(-21);
  const int64_t id = create(bill(a, start, "weekly"));
  for (int w = 0; w < 4; ++w) enter(id, weekday_after(start, 7 * w));
  const unsigned weekday = date::weekday{date::sys_days{*platform::parse_ymd(weekday_after(start, 4))}}.c_encoding();
  UpdateRecurringBill u = change(id);
  u.day_of_week = {true, static_cast<int32_t>(weekday)};
  ASSERT_EQ(update(u), "");
  EXPECT_EQ(state_of(id, day_offset(4)), "dismissed");
  EXPECT_EQ(state_of(id, day_offset(11)), "none");
  EXPECT_EQ(dismissed(id), 1);
}

TEST_F(RemapTest, AFrequencyChangeOrAStartPastThePaymentsDismissesNothing) {
  const int64_t weekly = monthly_on(1, month_day(-3, 1));
  for (int m = -3; m <= -1; ++m) enter(weekly, month_day(m, 1));
  UpdateRecurringBill u = change(weekly);
  u.frequency = "weekly";
  u.day_of_month = {true, std::nullopt};
  ASSERT_EQ(update(u), "");
  EXPECT_EQ(dismissed(weekly), 0);

  const int64_t moved = monthly_on(1, month_day(-3, 1));
  for (int m = -3; m <= -1; ++m) enter(moved, month_day(m, 1));
  UpdateRecurringBill later = change(moved);
  later.start_date = month_day(0, 1);
  later.day_of_month = {true, 20};
  ASSERT_EQ(update(later), "");
  EXPECT_EQ(dismissed(moved), 0);
}

}  // namespace
}  // namespace quillora::services::recurring
