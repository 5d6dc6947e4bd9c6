// The entry of due bills at unlock, through the unlock command.
#include <gtest/gtest.h>

#include <date/date.h>

#include "commands/app/app_fixture.h"
#include "commands/app/ledger.h"
#include "commands/app/state_commands.h"
#include "db/access.h"
#include "platform/calendar.h"
#include "services/planning/projections/projections.h"
#include "services/planning/recurring/bills.h"
#include "services/planning/recurring/entering.h"
#include "services/planning/recurring/overrides.h"
#include "state/app_state.h"

namespace quillora::commands::app {
namespace {

using testing::error_text;
namespace recurring = services::recurring;

constexpr const char* kPassword = "correct horse";

// Adds an open ledger with one account to the base fixture, and helpers that make bills, query the
// ledger and run a lock and unlock cycle. A helper that fails reports it with EXPECT and returns
// 0, -1 or an empty report, so the test carries on to its own checks.
class AutoEnterTest : public testing::AppCommandTest {
 protected:
  void SetUp() override {
    // The ledger stays open after this. A test makes its bills first and then calls reopen() to
    // set off the pass.
    ASSERT_EQ(error_text(initialize_database(kPassword, ledger.string(), state)), "");
    account = exec_insert("INSERT INTO accounts (name, account_type) VALUES ('Checking', 'checking')");
  }
  static date::year_month_day today() { return *platform::parse_ymd(platform::local_today()); }
  static std::string day_offset(int days) {
    // Counting in sys_days lets the sum cross month and year ends: five days after 2025-12-29 is
    // 2026-01-03.
    return platform::format_ymd(date::year_month_day{date::sys_days{today()} + date::days{days}});
  }
  // The first of the month `months` before today's.
  static std::string months_ago(int months) {
    // Only year and month are subtracted and day 1 is added afterwards, so the result is a real
    // date whatever today's day is: three months before 2025-02-15 gives 2024-11-01.
    const date::year_month ym = date::year_month{today().year(), today().month()} - date::months{months};
    return platform::format_ymd(ym / date::day{1});
  }
  // Also used for UPDATE statements, whose callers ignore the returned row id because an UPDATE
  // does not set it.
  int64_t exec_insert(const std::string& sql) {
    auto id = state::with_db(state, [&](const db::Database& db) {
      return db::with_conn_mut(db, [&](db::Connection& c) -> Result<int64_t> {
        QTRY(c.execute(sql));
        return c.last_insert_rowid();
      });
    });
    EXPECT_TRUE(id.ok()) << error_text(id);
    return id.ok() ? id.value() : 0;
  }
  int64_t query_int(const std::string& sql) {
    auto v = state::with_db(state, [&](const db::Database& db) {
      return db::with_conn(db, [&](db::Connection& c) {
        return c.query_row(sql, {}, [](const db::Row& r) { return r.get<int64_t>(0); });
      });
    });
    EXPECT_TRUE(v.ok()) << error_text(v);
    // No test here expects -1, so a failed read also fails the comparison that follows it.
    return v.ok() ? v.value() : -1;
  }
  // Makes a monthly bill of -100 with automatic entry on. `days_ahead` says how far past today the
  // pass may reach: 0 stops at today, and 5 also takes an occurrence due in five days.
  int64_t auto_bill(const std::string& start, int32_t days_ahead = 0, std::string payee = "Rent") {
    recurring::NewRecurringBill in;
    in.account_id = account;
    in.payee = std::move(payee);
    in.amount = -100;
    in.frequency = "monthly";
    in.start_date = start;
    in.auto_enter = true;
    in.auto_enter_days_ahead = days_ahead;
    auto made = state::with_db(state, [&](const db::Database& db) { return recurring::create_recurring_bill(db, in); });
    EXPECT_TRUE(made.ok()) << error_text(made);
    return made.ok() ? made->id : 0;
  }
  state::AutoEnterReport reopen() {
    EXPECT_EQ(error_text(lock_database(state)), "");
    EXPECT_EQ(error_text(unlock_database(kPassword, state)), "");
    // The pass runs inside the unlock and leaves its report in the state. Taking it empties the
    // slot, so each reopen() returns the report of its own unlock.
    auto report = take_auto_enter_result(state);
    EXPECT_TRUE(report.ok());
    return report.ok() ? report.value() : state::AutoEnterReport{};
  }

  int64_t account = 0;
};

TEST_F(AutoEnterTest, AnUnlockEntersTheMissedOccurrencesInDateOrderOnce) {
  // Starting on a first keeps the count fixed on any day of the month: in April the dates are 1
  // January, 1 February, 1 March and 1 April, and the last is due even on the 1st.
  const std::string start = months_ago(3);
  const int64_t id = auto_bill(start);
  state::AutoEnterReport report = reopen();
  ASSERT_EQ(report.entered.size(), 4u);  // the 1st of three months ago through this month's 1st
  for (size_t i = 0; i < report.entered.size(); ++i) {
    EXPECT_EQ(report.entered[i].bill_id, id);
    // Entry i must lie i months after the start, which checks the dates and their order together.
    EXPECT_EQ(report.entered[i].date, platform::format_ymd(date::year_month_day{*platform::parse_ymd(start)} +
                                                           date::months{static_cast<int>(i)}));
    EXPECT_EQ(report.entered[i].payee, "Rent");
    EXPECT_EQ(report.entered[i].amount, -100);
  }
  EXPECT_TRUE(report.held.empty());
  // Four entries of -100 on an account that had no transactions before.
  EXPECT_EQ(query_int("SELECT CAST(current_balance AS INTEGER) FROM accounts WHERE id = " + std::to_string(account)),
            -400);

  // Taken once: the second take is the empty report.
  auto again = take_auto_enter_result(state);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->entered.empty() && again->held.empty());
  // The next unlock has nothing left to enter.
  report = reopen();
  EXPECT_TRUE(report.entered.empty());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions"), 4);
}

TEST_F(AutoEnterTest, DaysAheadSkipsHandledAndHoldsABadStart) {
  // Five bills for five cases: due in five days with five allowed, due in six with five allowed,
  // due yesterday but skipped, a start date out of range, and inactive. The first is entered and
  // the fourth is held; the other three must not appear in the report.
  const int64_t ahead = auto_bill(day_offset(5), 5, "Ahead");
  const int64_t too_far = auto_bill(day_offset(6), 5, "Later");
  const int64_t skipped = auto_bill(day_offset(-1), 0, "Skipped");
  ASSERT_EQ(error_text(state::with_db(state, [&](const db::Database& db) {
              return recurring::skip_occurrence(db, skipped, day_offset(-1));
            })),
            "");
  const int64_t held = auto_bill(day_offset(0), 0, "Held");
  // Set by SQL and not through create_recurring_bill. The day is the last one before the 1900 to
  // 2100 range that the reason names.
  exec_insert("UPDATE recurring_bills SET start_date = '1899-12-31' WHERE id = " + std::to_string(held));
  const int64_t paused = auto_bill(day_offset(0), 0, "Paused");
  exec_insert("UPDATE recurring_bills SET is_active = 0 WHERE id = " + std::to_string(paused));

  const state::AutoEnterReport report = reopen();
  ASSERT_EQ(report.entered.size(), 1u);
  EXPECT_EQ(report.entered[0].bill_id, ahead);
  EXPECT_EQ(report.entered[0].date, day_offset(5));
  ASSERT_EQ(report.held.size(), 1u);
  EXPECT_EQ(report.held[0].bill_id, held);
  EXPECT_EQ(report.held[0].payee, "Held");
  EXPECT_EQ(report.held[0].reason,
            "Its start date is 1899-12-31. Edit the bill and set a start date between 1900 and 2100 to let it enter "
            "again.");
  // The report says nothing about these three bills, so the table is asked whether anything was
  // entered for them.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE recurring_bill_id IN (" + std::to_string(too_far) +
                      ", " + std::to_string(skipped) + ", " + std::to_string(paused) + ")"),
            0);
}

// Taking back what the pass entered is not undone by the next unlock; the
// occurrence stays due and can still be entered by hand.
TEST_F(AutoEnterTest, AnUnenteredOccurrenceStaysDueAndIsNotEnteredAgain) {
  const std::string start = day_offset(0);
  const int64_t id = auto_bill(start);
  // Shares the date with the first bill but has its automatic entry switched off at the end, where
  // its override must disappear instead of staying as a mark.
  const int64_t plain = auto_bill(start, 0, "Gym");
  ASSERT_EQ(reopen().entered.size(), 2u);
  auto on_db = [&](auto&& f) { return state::with_db(state, [&](const db::Database& db) { return f(db); }); };
  auto unenter = [&] {
    return error_text(on_db([&](const db::Database& db) { return recurring::unenter_occurrence(db, id, start); }));
  };
  // The range is the single day `start`, on which Gym is due as well, so the list is cut down to
  // the bill under test.
  auto listed = [&] {
    auto list = on_db([&](const db::Database& db) {
      return services::projections::list_upcoming_occurrences(db, account, start, start);
    });
    EXPECT_TRUE(list.ok()) << error_text(list);
    std::vector<services::projections::UpcomingOccurrence> own;
    if (list.ok()) {
      for (const auto& o : list.value()) {
        if (o.recurring_bill_id == id) own.push_back(o);
      }
    }
    return own;
  };
  const std::string bill = std::to_string(id);
  // The mark sits in the override row of this bill and date: 1 after the occurrence was taken
  // back, 0 once it is entered by hand.
  const std::string mark = "SELECT is_unentered FROM recurring_bill_overrides WHERE recurring_bill_id = " + bill +
                           " AND occurrence_date = '" + start + "'";

  ASSERT_EQ(unenter(), "");
  EXPECT_EQ(query_int(mark), 1);
  // Two unlocks in a row, because the mark has to outlast a pass and not be used up by the first.
  EXPECT_TRUE(reopen().entered.empty());
  EXPECT_TRUE(reopen().entered.empty());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE recurring_bill_id = " + bill), 0);
  // Neither skipped nor dismissed: still due, and the bill's next due date.
  auto due = listed();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_FALSE(due[0].is_entered || due[0].is_skipped || due[0].is_dismissed);
  EXPECT_EQ(query_int("SELECT next_due_date = '" + start + "' FROM recurring_bills WHERE id = " + bill), 1);

  // Entered by hand as before, which clears the mark.
  recurring::EnterOccurrenceInput in;
  in.recurring_bill_id = id;
  in.occurrence_date = start;
  ASSERT_EQ(error_text(on_db([&](const db::Database& db) { return recurring::enter_occurrence(db, in); })), "");
  EXPECT_EQ(query_int(mark), 0);
  // at() throws on an empty list, so a missing occurrence fails the test instead of reading past
  // the end.
  EXPECT_TRUE(listed().at(0).is_entered);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE recurring_bill_id = " + bill), 1);

  // Taken back again, it stays out again.
  ASSERT_EQ(unenter(), "");
  EXPECT_TRUE(reopen().entered.empty());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE recurring_bill_id = " + bill), 0);

  // A bill without auto-entry keeps no mark: its bare override goes as before.
  exec_insert("UPDATE recurring_bills SET auto_enter = 0 WHERE id = " + std::to_string(plain));
  ASSERT_EQ(error_text(on_db([&](const db::Database& db) { return recurring::unenter_occurrence(db, plain, start); })),
            "");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_bill_overrides WHERE recurring_bill_id = " +
                      std::to_string(plain)),
            0);
}

// A start date stored without zero padding reads leniently everywhere but is
// no strict date: the pass holds the bill and says so, while its
// occurrences stay due and can be entered by hand.
TEST_F(AutoEnterTest, AnUnpaddedStartIsHeldAsNotADateButStaysDue) {
  const std::string start = months_ago(2);
  // Drops the two-digit day and adds a bare 1, so 2025-03-01 becomes 2025-03-1. This relies on
  // months_ago() returning the first of a month.
  const std::string unpadded = start.substr(0, 8) + "1";
  const int64_t held = auto_bill(start, 0, "Gym");
  exec_insert("UPDATE recurring_bills SET start_date = '" + unpadded + "' WHERE id = " + std::to_string(held));

  const state::AutoEnterReport report = reopen();
  EXPECT_TRUE(report.entered.empty());
  ASSERT_EQ(report.held.size(), 1u);
  EXPECT_EQ(report.held[0].reason, "Its start date " + unpadded +
                                       " is not a valid date (YYYY-MM-DD). Edit the bill and set its start date in "
                                       "that form to let it enter again.");

  auto due = state::with_db(state, [&](const db::Database& db) {
    return services::projections::list_upcoming_occurrences(db, account, start, day_offset(0));
  });
  ASSERT_TRUE(due.ok()) << error_text(due);
  // Two months ago, last month and this month: the first of this month is never later than today.
  // The listed dates are padded even though the stored start is not, and the padded form is also
  // what enter_occurrence gets below.
  ASSERT_EQ(due->size(), 3u);
  EXPECT_EQ(due->front().date, start);
  for (const auto& o : *due) EXPECT_TRUE(o.unhandled()) << o.date;
  auto entered = state::with_db(state, [&](const db::Database& db) {
    recurring::EnterOccurrenceInput in;
    in.recurring_bill_id = held;
    in.occurrence_date = start;
    return recurring::enter_occurrence(db, in);
  });
  EXPECT_TRUE(entered.ok()) << error_text(entered);
}

}  // namespace
}  // namespace quillora::commands::app
