// The day-by-day balance projection and the occurrence list behind it, on
// small ledgers made through the bill and entry paths.
#include "services/planning/projections/projection_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/register/balance_calculator/balance_calculator.h"
#include "services/planning/projections/projections.h"
#include "services/planning/recurring/recurring_fixture.h"

namespace quillora::services::projections {
namespace {

using testing::error_text;

// Small ledgers are built from plain rows and recurring bills, and the projected daily balances
// and occurrence lists are compared with figures worked out by hand. Dates are offsets from the
// fixture's today, so the expected numbers do not depend on the day of the run. Rows put straight
// into the table are followed by a recalculation, because the projection starts from balances
// stored on the account; bills and entries go through their own calls instead.
class ProjectionTest : public testing::RecurringTest {
 protected:
  // ASSERT_TRUE returns only from this helper, so a failed recalculation is reported but the
  // calling test carries on.
  void recalc(int64_t account) { ASSERT_TRUE(balance_calculator::recalculate_account(db(), account).ok()); }
  int64_t add_row(int64_t account, const std::string& date, double amount) {
    const int64_t id = add_transaction(account, date, amount);
    recalc(account);
    return id;
  }
  // Index n of the result is the balance n days from today, so days = 3 gives four values. A
  // failed projection is recorded and yields an empty vector; ASSERT cannot be used here because
  // the function returns a value.
  std::vector<double> balances(int64_t account, int32_t days) {
    auto p = build_projection(db(), account, days, today());
    EXPECT_TRUE(p.ok()) << error_text(p);
    std::vector<double> out;
    if (p.ok())
      for (const auto& pt : p->points) out.push_back(pt.balance);
    return out;
  }
  // Both bounds are inclusive, and nullopt asks for no particular account. A failed query also
  // returns an empty list, so the EXPECT is what tells a failure from a true empty result.
  std::vector<projections::UpcomingOccurrence> upcoming(std::optional<int64_t> account, const std::string& from,
                                                        const std::string& to) {
    auto r = projections::list_upcoming_occurrences(db(), account, from, to);
    EXPECT_TRUE(r.ok()) << error_text(r);
    return r.ok() ? r.value() : std::vector<projections::UpcomingOccurrence>{};
  }
};

// The day count is clamped to 0 through 3660 and today is always a point, so -3 becomes 0 and
// gives 1 point, while 10000 becomes 3660 and gives 3661.
TEST_F(ProjectionTest, DaysAheadIsClampedAndEveryPointIsOneDay) {
  const struct {
    int32_t days;
    size_t points;
  } cases[] = {{-3, 1}, {0, 1}, {30, 31}, {10000, 3661}};
  for (const auto& c : cases) {
    auto p = build_projection(db(), a, c.days, today());
    ASSERT_TRUE(p.ok()) << error_text(p);
    // This must stop the test on a mismatch, since front() and back() below need at least one
    // point.
    ASSERT_EQ(p->points.size(), c.points) << c.days;
    EXPECT_EQ(p->points.front().date, day_offset(0));
    EXPECT_EQ(p->points.back().date, day_offset(static_cast<int>(c.points) - 1));
    EXPECT_EQ(p->points.back().account_id, a);
  }
}

TEST_F(ProjectionTest, FutureRowsAreReplayedOnTheirDatesAndPendingImportsNever) {
  add_row(a, day_offset(-1), 100);
  add_row(a, day_offset(0), 10);
  add_row(a, day_offset(1), -4);
  add_row(a, day_offset(2), -1);
  // Both rows are uncleared and carry a bank id, so the source is what separates them: 'imported'
  // is left out and 'matched' is replayed. Counting the -500 would drag day 1 down to -394.
  exec("INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
       "VALUES (?1, ?2, 'Pending', -500, 'imported', 'uncleared', 'FIT1'), "
       "(?1, ?3, 'Accepted', -20, 'matched', 'uncleared', 'FIT2')",
       {a, day_offset(1), day_offset(2)});
  // A malformed future date still leaves the start balance but is never replayed.
  exec("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, '9999-99-99', 'Odd', -7)", {a});
  // The raw inserts bypass add_row, so the stored balances have to be refreshed here.
  recalc(a);
  // Today is 100 + 10 = 110, day 1 is 110 - 4 = 106, day 2 is 106 - 1 - 20 = 85, and day 3 has no
  // rows and repeats 85.
  EXPECT_EQ(balances(a, 3), (std::vector<double>{110, 106, 85, 85}));
}

// The offsets keep repeats out of the 15-day window: the monthly bill's next date is at least 16
// days ahead, and the weekly one's fourth date is day 21.
TEST_F(ProjectionTest, UnhandledOverdueOccurrencesLandOnTodayAndHandledOnesNot) {
  create(bill(a, day_offset(-12), "monthly", -100));  // due 12 days ago, never entered
  const int64_t weekly = create(bill(a, day_offset(0), "weekly", -10));
  // Skipping and dismissing each count as handling an occurrence, so neither day 0 nor day 7 loses
  // the 10.
  ASSERT_TRUE(recurring::skip_occurrence(db(), weekly, day_offset(0)).ok());
  ASSERT_TRUE(recurring::dismiss_occurrence(db(), weekly, day_offset(7)).ok());
  enter(weekly, day_offset(14));  // the entered row replays instead
  const auto b = balances(a, 15);
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(b[0], -100);
  EXPECT_EQ(b[7], -100);
  EXPECT_EQ(b[13], -100);
  // The entered row takes off 10 once; projecting the occurrence as well would give -120.
  EXPECT_EQ(b[14], -110);
  EXPECT_EQ(b[15], -110);
}

TEST_F(ProjectionTest, AnOverrideAmountReplacesTheBills) {
  const int64_t id = create(bill(a, day_offset(1), "monthly", -100));
  recurring::EditOccurrenceInput edit;
  edit.recurring_bill_id = id;
  edit.occurrence_date = day_offset(1);
  // The true marks the amount as given; the other editable fields stay unset and are left alone.
  edit.amount = {true, -80.0};
  ASSERT_TRUE(recurring::edit_occurrence_override(db(), edit).ok());
  EXPECT_EQ(balances(a, 1), (std::vector<double>{0, -80}));
  const auto listed = upcoming(a, day_offset(1), day_offset(1));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].amount, -80);
  // An override that only changes the amount must not read as a skip.
  EXPECT_FALSE(listed[0].is_skipped);
}

// An occurrence entered at another amount and payee lists what was entered;
// an entered transfer keeps each side's sign.
TEST_F(ProjectionTest, AnEnteredOccurrenceShowsTheRowItWasEnteredAs) {
  NewRecurringBill gym = bill(a, day_offset(-3), "monthly", -39);
  gym.payee = "Gym";
  const int64_t id = create(gym);
  EnterOccurrenceInput in = occurrence(id, day_offset(-3));
  in.amount = -41.5;
  in.payee = "Gym Plus";
  ASSERT_TRUE(recurring::enter_occurrence(db(), in).ok());
  const auto listed = upcoming(a, day_offset(-3), day_offset(-3));
  ASSERT_EQ(listed.size(), 1u);
  // Entered occurrences stay in the list with a flag, whereas the projection replaces them with
  // their ledger row.
  EXPECT_TRUE(listed[0].is_entered);
  EXPECT_EQ(listed[0].amount, -41.5);
  EXPECT_EQ(listed[0].payee, "Gym Plus");

  NewRecurringBill move = bill(a, day_offset(-2), "monthly", -100);
  move.is_transfer = true;
  move.transfer_to_account_id = b;
  const int64_t transfer = create(move);
  EnterOccurrenceInput more = occurrence(transfer, day_offset(-2));
  more.amount = -120;
  ASSERT_TRUE(recurring::enter_occurrence(db(), more).ok());
  // The gym bill is also on this account but falls a day earlier, so this one-day window holds the
  // transfer alone.
  const auto out = upcoming(a, day_offset(-2), day_offset(-2));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].amount, -120);
  const auto into = upcoming(b, day_offset(-2), day_offset(-2));
  ASSERT_EQ(into.size(), 1u);
  EXPECT_EQ(into[0].amount, 120);
}

// Direction comes from which account is asked about, not from the sign the bill was made with: the
// source loses 250 on day 2 and the target gains 250.
TEST_F(ProjectionTest, ATransferLeavesOneAccountAndReachesTheOtherWhateverItsStoredSign) {
  for (double stored : {250.0, -250.0}) {
    // Without this the first round's bill would still be there and the second round would project
    // 500.
    exec("DELETE FROM recurring_bills");
    NewRecurringBill in = bill(a, day_offset(2), "monthly", stored);
    in.is_transfer = true;
    in.transfer_to_account_id = b;
    const int64_t id = create(in);
    EXPECT_EQ(balances(a, 2), (std::vector<double>{0, 0, -250})) << stored;
    EXPECT_EQ(balances(b, 2), (std::vector<double>{0, 0, 250})) << stored;

    const auto in_b = upcoming(b, day_offset(0), day_offset(2));
    ASSERT_EQ(in_b.size(), 1u);
    EXPECT_EQ(in_b[0].recurring_bill_id, id);
    EXPECT_EQ(in_b[0].account_id, b);
    EXPECT_EQ(in_b[0].amount, 250);
    // With no account given, a transfer is listed once, from its source side, so it is not counted
    // twice.
    const auto all = upcoming(std::nullopt, day_offset(0), day_offset(2));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].account_id, a);
    EXPECT_EQ(all[0].amount, -250);
  }
}

// The incoming transfer is created first, so creation order alone would put it ahead. Two weekly
// bills from day 3 give Own and In on day 3, then Own and In on day 10.
TEST_F(ProjectionTest, OccurrencesAreSortedByDateKeepingOwnBillsFirst) {
  NewRecurringBill incoming = bill(b, day_offset(3), "weekly", 40);
  incoming.payee = "In";
  incoming.is_transfer = true;
  incoming.transfer_to_account_id = a;
  create(incoming);
  NewRecurringBill own = bill(a, day_offset(3), "weekly", -5);
  own.payee = "Own";
  create(own);
  const auto listed = upcoming(a, day_offset(3), day_offset(10));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].payee, "Own");
  EXPECT_EQ(listed[1].payee, "In");
  EXPECT_EQ(listed[2].date, day_offset(10));
  EXPECT_EQ(listed[2].payee, "Own");
  // Bounds that are not dates give an empty list and no error.
  EXPECT_TRUE(upcoming(a, "soon", "later").empty());
  EXPECT_TRUE(upcoming(a, day_offset(4), day_offset(9)).empty());
}

// 0.125 is exact in binary, so it is a true tie; rounding half to even would give 0.12. In the
// second part 0.004 shows as 0 and 0.008 as 0.01, while carrying the rounded 0 forward would show
// 0 on both days.
TEST_F(ProjectionTest, PointsRoundHalfAwayFromZeroWhileTheTotalCarriesUnrounded) {
  add_row(a, day_offset(0), 0.125);
  add_row(b, day_offset(0), -0.125);
  EXPECT_EQ(balances(a, 0), (std::vector<double>{0.13}));
  EXPECT_EQ(balances(b, 0), (std::vector<double>{-0.13}));
  const int64_t c = add_account("Cash", "savings");
  add_row(c, day_offset(0), 0.004);
  add_row(c, day_offset(1), 0.004);
  EXPECT_EQ(balances(c, 1), (std::vector<double>{0, 0.01}));
}

TEST_F(ProjectionTest, AnUnknownAccountHasNoRow) {
  EXPECT_EQ(error_text(build_projection(db(), 999, 5, today())), "Database error: Query returned no rows");
  EXPECT_EQ(error_text(projections::project_balance(db(), 999, 5)), "Database error: Query returned no rows");
}

TEST_F(ProjectionTest, BalanceThroughTodayIsZeroOnlyForAMissingAccount) {
  add_row(a, day_offset(0), 12.5);
  add_row(a, day_offset(1), 100);
  EXPECT_EQ(read_balance_through_today(db(), a).value(), 12.5);
  // A missing account reads as zero here, although building a projection for the same id fails.
  EXPECT_EQ(read_balance_through_today(db(), 999).value(), 0.0);
  // SQLite keeps text it cannot convert, so the read meets a non-number and must fail instead of
  // passing it off as zero.
  exec("UPDATE accounts SET balance_through_today = 'x' WHERE id = ?1", {a});
  EXPECT_FALSE(read_balance_through_today(db(), a).ok());
}

}  // namespace
}  // namespace quillora::services::projections
