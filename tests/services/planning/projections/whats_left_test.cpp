// The amount left before the next income, on bills made relative to today.
#include "services/planning/projections/whats_left.h"

#include <gtest/gtest.h>

#include "services/register/balance_calculator/balance_calculator.h"
#include "services/planning/recurring/recurring_fixture.h"

namespace quillora::services::projections {
namespace {

using testing::error_text;

// Bills are placed at day offsets from today and the computed figures are checked against sums
// done by hand: the next income date, the total of bills due before it, and the balance left at
// that point. A positive amount acts as income and a negative one as a bill, while a transfer
// takes its direction from the account asked about.
class WhatsLeftTest : public testing::RecurringTest {
 protected:
  int64_t add_bill_on(int64_t account, int offset, double amount, std::string frequency = "monthly") {
    NewRecurringBill in = bill(account, day_offset(offset), std::move(frequency), amount);
    in.payee = "Bill " + std::to_string(offset);
    return create(in);
  }
  projections::WhatsLeft left(int64_t account, int32_t days) {
    auto r = compute_whats_left(db(), account, days, today());
    EXPECT_TRUE(r.ok()) << error_text(r);
    return r.ok() ? r.value() : projections::WhatsLeft{};
  }
};

// The cutoff is day 9, so the total is 1200 + 50 = 1250 and 1500 - 1250 = 250 is left. Counting
// the 30 due on day 10 would leave 220.
TEST_F(WhatsLeftTest, CountsTheBillsBeforeTheNextIncomeAndStopsTheDayBefore) {
  add_transaction(a, day_offset(-1), 1500);
  ASSERT_TRUE(balance_calculator::recalculate_account(db(), a).ok());
  add_bill_on(a, 10, 2000);  // income
  add_bill_on(a, 5, -1200);  // rent
  add_bill_on(a, 9, -50);    // phone
  add_bill_on(a, 10, -30);   // due with the income: after the cutoff
  const auto w = left(a, 30);
  EXPECT_EQ(w.account_id, a);
  EXPECT_EQ(w.next_income_date, day_offset(10));
  EXPECT_EQ(w.upcoming_bills_total, 1250);
  EXPECT_EQ(w.amount_left, 250);
  EXPECT_EQ(w.current_balance, 1500);
  EXPECT_EQ(w.budget_spend_before_income, 0);
}

// There is no earlier day to stop at, so today's balance is used with the income in it: 500 - 20 =
// 480. The 40 due on day 2 stays out.
TEST_F(WhatsLeftTest, IncomeDueTodayCountsOnlyOverdueBills) {
  add_bill_on(a, 0, 500);
  add_bill_on(a, -3, -20);
  add_bill_on(a, 2, -40);
  const auto w = left(a, 10);
  EXPECT_EQ(w.next_income_date, day_offset(0));
  EXPECT_EQ(w.upcoming_bills_total, 20);
  EXPECT_EQ(w.amount_left, 480);
}

// The weekly bill falls on days 1 and 8. The balance at the end of the window is 70 - 10 - 10 =
// 50, but the total stops before day 8 and holds one 10.
TEST_F(WhatsLeftTest, WithoutIncomeTheLastDayIsInTheBalanceButNotInTheTotal) {
  add_bill_on(a, 1, -10, "weekly");
  add_bill_on(a, -3, 70);  // overdue income lands today but is not the next one
  const auto w = left(a, 8);
  EXPECT_EQ(w.next_income_date, std::nullopt);
  EXPECT_EQ(w.upcoming_bills_total, 10);
  EXPECT_EQ(w.amount_left, 50);
}

// The balance is taken on day 6, before the 500 arrives, so only the bill of 10 shows in it. A
// negative amount left is reported as it is, not raised to zero.
TEST_F(WhatsLeftTest, AnIncomingTransferIsTheNextIncome) {
  NewRecurringBill in = bill(b, day_offset(7), "monthly", -500);
  in.is_transfer = true;
  in.transfer_to_account_id = a;
  create(in);
  add_bill_on(a, 2, -10);
  const auto w = left(a, 20);
  EXPECT_EQ(w.next_income_date, day_offset(7));
  EXPECT_EQ(w.upcoming_bills_total, 10);
  EXPECT_EQ(w.amount_left, -10);
  // Seen from the source the transfer is a bill, and it has no income.
  const auto from = left(b, 20);
  EXPECT_EQ(from.next_income_date, std::nullopt);
  EXPECT_EQ(from.upcoming_bills_total, 500);
}

TEST_F(WhatsLeftTest, AnUnknownAccountFails) {
  EXPECT_EQ(error_text(compute_whats_left(db(), 999, 30, today())), "Database error: Query returned no rows");
}

}  // namespace
}  // namespace quillora::services::projections
