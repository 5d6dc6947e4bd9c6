// Loan terms and the amortization schedule computed from them.
#include "services/planning/loans/loans.h"

#include <gtest/gtest.h>

#include <string>

#include "services/register/balance_calculator/balance_calculator.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::loans {
namespace {

using testing::error_text;

class LoanTermsTest : public testing::LedgerTest {
 protected:
  // Returns input that set_loan_terms accepts as it stands, with original_amount, start_date and
  // interest_category_id not assigned. A test changes only the field it is about, so a refusal can
  // come from nothing else.
  SetLoanTerms terms(std::int64_t account) {
    SetLoanTerms in;
    in.account_id = account;
    in.annual_rate_pct = 6;
    in.payment_amount = 500;
    in.payment_day_of_month = 15;
    return in;
  }
};

// Each case edits one otherwise valid input and expects the exact message, or an empty text when
// the input is accepted. The accepted cases sit on the limits: rates 0 and 100 and days 1 and 28
// pass, while -0.01, 100.01, 0 and 29 are refused.
TEST_F(LoanTermsTest, SetChecksInOrder) {
  const std::int64_t loan = add_account("Car loan", "loan");
  const std::int64_t inactive = add_category("Old interest");
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {inactive});
  struct Case {
    // The lambdas capture nothing, so they convert to this plain function pointer, and their auto&
    // parameter becomes SetLoanTerms&.
    void (*edit)(SetLoanTerms&);
    const char* message;  // empty: accepted
  };
  // NaN needs its own case because every comparison with it is false: a check written as "below 0
  // or above 100" would let it through. The last case shows that a negative original_amount is not
  // refused.
  const Case cases[] = {
      {[](auto& in) { in.annual_rate_pct = -0.01; }, "Validation error: Annual rate must be between 0 and 100 percent"},
      {[](auto& in) { in.annual_rate_pct = 100.01; }, "Validation error: Annual rate must be between 0 and 100 percent"},
      {[](auto& in) { in.annual_rate_pct = std::nan(""); }, "Validation error: Annual rate must be between 0 and 100 percent"},
      // Only the first failure is reported.
      {[](auto& in) { in.annual_rate_pct = 101; in.payment_day_of_month = 0; },
       "Validation error: Annual rate must be between 0 and 100 percent"},
      {[](auto& in) { in.payment_amount = 0; }, "Validation error: Monthly payment must be greater than zero"},
      {[](auto& in) { in.payment_day_of_month = 0; }, "Validation error: Payment day of month must be between 1 and 28"},
      {[](auto& in) { in.payment_day_of_month = 29; }, "Validation error: Payment day of month must be between 1 and 28"},
      {[](auto& in) { in.payment_day_of_month = -1; }, "Validation error: Payment day of month must be between 1 and 28"},
      {[](auto& in) { in.start_date = ""; }, "Validation error: Invalid start date:  (expected YYYY-MM-DD)"},
      {[](auto& in) { in.start_date = "2024/01/15"; },
       "Validation error: Invalid start date: 2024/01/15 (expected YYYY-MM-DD)"},
      {[](auto& in) { in.account_id = 999; }, "Validation error: Account 999 does not exist"},
      {[](auto& in) { in.interest_category_id = 998; }, "Validation error: Category 998 does not exist"},
      {[](auto& in) { in.annual_rate_pct = 0; in.payment_day_of_month = 1; }, ""},
      {[](auto& in) { in.annual_rate_pct = 100; in.payment_day_of_month = 28; in.original_amount = -5; }, ""},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    SetLoanTerms in = terms(loan);
    c.edit(in);
    const auto r = set_loan_terms(db(), in);
    EXPECT_EQ(r.ok() ? "" : error_text(r), c.message) << c.message;
  }
  // Category 998 above is refused because it does not exist; this one exists with is_active = 0,
  // so existence alone decides.
  SetLoanTerms in = terms(loan);
  in.interest_category_id = inactive;
  EXPECT_TRUE(set_loan_terms(db(), in).ok()) << "an inactive category is accepted";
}

TEST_F(LoanTermsTest, ReplacingKeepsTheRowAndClearsWhatIsLeftOut) {
  const std::int64_t loan = add_account("Mortgage", "loan");
  // Reading an account without terms succeeds with an empty optional, unlike deleting or
  // scheduling, which answer "Not found".
  EXPECT_FALSE(get_loan_terms(db(), loan).value().has_value());

  SetLoanTerms first = terms(loan);
  first.original_amount = 250000;
  first.start_date = "2020-06-01";
  const LoanTerms stored = set_loan_terms(db(), first).value();
  EXPECT_EQ(stored.original_amount, 250000);
  // Both timestamps are moved into the past so that a new updated_at shows even if the two writes
  // fall within the same second.
  exec("UPDATE loan_terms SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");

  // original_amount and start_date are not set this time. The write replaces the whole set of
  // terms instead of merging, so both must come back empty.
  SetLoanTerms second = terms(loan);
  second.annual_rate_pct = 4.5;
  const LoanTerms replaced = set_loan_terms(db(), second).value();
  // The same id and the old created_at show that the row was updated in place; a delete followed
  // by an insert would lose created_at.
  EXPECT_EQ(replaced.id, stored.id);
  EXPECT_EQ(replaced.created_at, "2020-01-01 00:00:00");
  EXPECT_NE(replaced.updated_at, "2020-01-01 00:00:00");
  EXPECT_EQ(replaced.annual_rate_pct, 4.5);
  EXPECT_FALSE(replaced.original_amount.has_value());
  EXPECT_FALSE(replaced.start_date.has_value());
  EXPECT_EQ(query_int("SELECT count(*) FROM loan_terms"), 1);
  EXPECT_EQ(get_loan_terms(db(), loan).value()->annual_rate_pct, 4.5);
}

TEST_F(LoanTermsTest, DeletingTermsAndTheirAccount) {
  const std::int64_t loan = add_account("Loan", "loan");
  EXPECT_EQ(error_text(delete_loan_terms(db(), loan)), "Not found: No loan terms on account " + std::to_string(loan));
  ASSERT_TRUE(set_loan_terms(db(), terms(loan)).ok());
  ASSERT_TRUE(delete_loan_terms(db(), loan).ok());
  EXPECT_EQ(query_int("SELECT count(*) FROM loan_terms"), 0);

  ASSERT_TRUE(set_loan_terms(db(), terms(loan)).ok());
  // The account goes by plain SQL, with no service call in between, so the terms row has to
  // disappear through the database itself.
  exec("DELETE FROM accounts WHERE id = ?1", {loan});
  EXPECT_EQ(query_int("SELECT count(*) FROM loan_terms"), 0);
}

TEST_F(LoanTermsTest, ScheduleFromTheBalanceThroughToday) {
  const std::int64_t loan = add_account("Loan", "loan");
  EXPECT_EQ(error_text(get_loan_schedule(db(), loan)), "Not found: No loan terms on account " + std::to_string(loan));
  // An amount owed is a negative account balance; the schedule turns it round, so -1000 here
  // becomes a balance of 1000 below.
  add_transaction(loan, "2000-01-01", -1000);
  add_transaction(loan, "2999-01-01", -5000);  // after today: not owed yet
  ASSERT_TRUE(balance_calculator::recalculate_account(db(), loan).ok());
  SetLoanTerms in = terms(loan);
  in.annual_rate_pct = 12;
  ASSERT_TRUE(set_loan_terms(db(), in).ok());

  const LoanSchedule s = get_loan_schedule(db(), loan).value();
  EXPECT_EQ(s.balance, 1000);
  EXPECT_EQ(s.terms.account_id, loan);
  // These are the inputs of the worked example below: 1000 at 12 % with payments of 500. The dates
  // depend on the day the test runs, so the payoff date is compared with the last row and not with
  // a fixed text.
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0].interest, 10);
  EXPECT_EQ(s.rows[2].balance_after, 0);
  EXPECT_EQ(s.payoff_date, s.rows[2].date);
  EXPECT_EQ(s.total_paid, 1015.25);
  EXPECT_FALSE(s.never_amortizes);
}

using Row = AmortizationRow;

TEST(AmortizationSchedule, WorkedExampleToTheCent) {
  const Amortization a = amortization_schedule(1000, 12, 500, 15, "2026-03-10");
  // Columns are number, date, payment, principal, interest and balance after. Monthly interest is
  // 1 % of the balance: 10 on 1000 leaves 490 of the 500 for principal, then 5.10 on 510 leaves
  // 494.90. On 15.10 the interest of 0.151 rounds to 0.15, and the last payment shrinks to 15.10 +
  // 0.15 = 15.25.
  const std::vector<Row> rows = {
      {1, "2026-03-15", 500, 490, 10, 510},
      {2, "2026-04-15", 500, 494.90, 5.10, 15.10},
      {3, "2026-05-15", 15.25, 15.10, 0.15, 0},
  };
  EXPECT_EQ(a.rows, rows);
  EXPECT_EQ(a.payoff_date, "2026-05-15");
  EXPECT_EQ(a.total_interest, 15.25);
  EXPECT_EQ(a.total_paid, 1015.25);
  EXPECT_FALSE(a.never_amortizes);

  // Day 10 of March is not after the 10th: the first payment is in April.
  EXPECT_EQ(amortization_schedule(1000, 12, 500, 10, "2026-03-10").rows.at(0).date, "2026-04-10");
}

TEST(AmortizationSchedule, RoundsEachValueHalfAwayFromZeroAsItIsComputed) {
  // The second row's interest is 305 * 0.005 = 1.525: half away from zero
  // gives 1.53 (half to even would give 1.52).
  const Amortization a = amortization_schedule(1000, 6, 700, 1, "2026-01-01");
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.rows[0], (Row{1, "2026-02-01", 700, 695, 5, 305}));
  EXPECT_EQ(a.rows[1], (Row{2, "2026-03-01", 306.53, 305, 1.53, 0}));
  // Totals add the rounded row values: 5 + 1.53 interest, and 700 + 306.53 paid.
  EXPECT_EQ(a.total_interest, 6.53);
  EXPECT_EQ(a.total_paid, 1006.53);
}

TEST(AmortizationSchedule, Edges) {
  // 0.004 is less than half a cent and rounds to nothing owed, so both balances count as paid off
  // today, with no rows.
  for (double b : {0.0, 0.004}) {
    const Amortization a = amortization_schedule(b, 5, 100, 15, "2026-03-10");
    EXPECT_TRUE(a.rows.empty());
    EXPECT_EQ(a.payoff_date, "2026-03-10");
    EXPECT_FALSE(a.never_amortizes);
  }
  // The first interest of 1000 at 12 % is 10.00: paying exactly that never
  // amortizes, one cent more does.
  const Amortization equal = amortization_schedule(1000, 12, 10, 15, "2026-03-10");
  EXPECT_TRUE(equal.never_amortizes);
  EXPECT_TRUE(equal.rows.empty());
  // A loan that never amortizes has no payoff date, whereas one already paid off has today's.
  EXPECT_FALSE(equal.payoff_date.has_value());
  EXPECT_EQ(equal.total_paid, 0);

  // Rate 0: the payment is all principal; 1200 payments of 1 complete on the
  // last allowed row, 1201 never do.
  const Amortization exact = amortization_schedule(1200, 0, 1, 15, "2026-03-10");
  ASSERT_EQ(exact.rows.size(), 1200u);
  EXPECT_FALSE(exact.never_amortizes);
  EXPECT_EQ(exact.rows.back().n, 1200u);
  EXPECT_EQ(exact.rows.back().balance_after, 0);
  EXPECT_EQ(exact.rows.front().interest, 0);
  EXPECT_EQ(exact.payoff_date, exact.rows.back().date);
  // The first payment falls on 2026-03-15 and the 1200th comes 1199 months later, which is 99
  // years and 11 months.
  EXPECT_EQ(exact.rows.back().date, "2126-02-15");
  const Amortization longer = amortization_schedule(1201, 0, 1, 15, "2026-03-10");
  EXPECT_TRUE(longer.never_amortizes);
  // The rows worked out before the limit are not handed back as a partial schedule.
  EXPECT_TRUE(longer.rows.empty());

  // Paying on today's day: the first due date is next month's.
  EXPECT_EQ(amortization_schedule(100, 0, 50, 10, "2026-01-10").rows.at(0).date, "2026-02-10");
  // A day the month lacks (terms stored by other means): day 28 this month,
  // or next month's clamped date.
  EXPECT_EQ(amortization_schedule(100, 0, 50, 31, "2026-02-10").rows.at(0).date, "2026-02-28");
  // The 31st is today and so not after it; the payment moves to February, where 31 is cut to 28.
  EXPECT_EQ(amortization_schedule(100, 0, 50, 31, "2026-01-31").rows.at(0).date, "2026-02-28");
}

}  // namespace
}  // namespace quillora::services::loans
