/*
 * Stores one set of loan terms per account and computes a payment schedule from them. Writes are
 * validated first, then checked against the account and category tables, then upserted and read
 * back. A schedule read combines the stored terms with the account's balance and hands both to
 * amortization_schedule, which touches no database and walks month by month until the balance is
 * paid. Missing terms are an empty result for get_loan_terms but a not-found error for deletion
 * and for the schedule.
 */
#include "services/planning/loans/loans.h"

#include <fmt/format.h>

#include <cmath>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"

namespace quillora::services::loans {
namespace {

// Same columns in the same order as LoanTerms::fields, through which query_loan_terms reads the
// row. A new column belongs in both.
constexpr std::string_view kColumns =
    "id, account_id, annual_rate_pct, payment_amount, payment_day_of_month, interest_category_id, "
    "original_amount, start_date, created_at, updated_at";

// The schedule's figures are those of doubles rounded as they are computed,
// halves away from zero, never a decimal type or a rounding deferred.
double cents(double x) { return std::round(x * 100) / 100; }

AppError no_terms(std::int64_t account_id) {
  return AppError::not_found(fmt::format("No loan terms on account {}", account_id));
}

// Clamps to the length of the next month: 2024-01-31 becomes 2024-02-29. Days 1 to 28 exist in
// every month, so a due day that passed validate_loan_terms stays fixed however often this is
// applied.
date::year_month_day plus_one_month(date::year_month_day d) {
  const date::year_month next = date::year_month(d.year(), d.month()) + date::months(1);
  const date::day last = date::year_month_day_last(next.year(), date::month_day_last(next.month())).day();
  return {next.year(), next.month(), d.day() > last ? last : d.day()};
}

// The first due date is strictly after today. Seen from 2024-03-15, day 20 gives 2024-03-20, but
// day 15 gives 2024-04-15 because a payment due today is not counted.
date::year_month_day first_due_date(date::year_month_day today, int day_of_month) {
  const auto day = date::day(static_cast<unsigned>(day_of_month));
  date::year_month_day this_month{today.year(), today.month(), day};
  // Only terms written by other means carry a day outside 1..28.
  if (day_of_month < 1 || !this_month.ok()) this_month = {today.year(), today.month(), date::day(28)};
  if (date::sys_days(this_month) > date::sys_days(today)) return this_month;
  const date::year_month_day next = plus_one_month(today);
  const date::year_month_day on_day{next.year(), next.month(), day};
  // A day missing from the next month falls back to today moved by a month: day 31 seen from
  // 2024-03-31 gives 2024-04-30.
  return day_of_month >= 1 && on_day.ok() ? on_day : next;
}

Result<void> validate_loan_terms(const SetLoanTerms& input) {
  // Written so that NaN fails too.
  if (!(input.annual_rate_pct >= 0 && input.annual_rate_pct <= 100)) {
    return AppError::validation("Annual rate must be between 0 and 100 percent");
  }
  if (!(input.payment_amount > 0)) return AppError::validation("Monthly payment must be greater than zero");
  if (input.payment_day_of_month < 1 || input.payment_day_of_month > 28) {
    return AppError::validation("Payment day of month must be between 1 and 28");
  }
  if (input.start_date && !platform::parse_ymd(*input.start_date)) {
    return AppError::validation(fmt::format("Invalid start date: {} (expected YYYY-MM-DD)", *input.start_date));
  }
  return {};
}

}  // namespace

Result<std::optional<LoanTerms>> query_loan_terms(db::Connection& conn, std::int64_t account_id) {
  return conn.query_optional(fmt::format("SELECT {} FROM loan_terms WHERE account_id = ?1", kColumns), {account_id},
                             db::RecordReader<LoanTerms>());
}

Result<std::optional<LoanTerms>> get_loan_terms(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_loan_terms(conn, account_id); });
}

Result<LoanTerms> set_loan_terms(const db::Database& db, const SetLoanTerms& input) {
  QTRY(validate_loan_terms(input));
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<LoanTerms> {
    // Looking the ids up first lets the caller get a validation message naming the id that does
    // not exist.
    const auto accounts =
        QTRY(conn.query_row("SELECT COUNT(*) FROM accounts WHERE id = ?1", {input.account_id},
                            [](const db::Row& r) { return r.get<std::int64_t>(0); }));
    if (accounts == 0) return AppError::validation(fmt::format("Account {} does not exist", input.account_id));
    if (input.interest_category_id) {
      const auto categories =
          QTRY(conn.query_row("SELECT COUNT(*) FROM categories WHERE id = ?1", {*input.interest_category_id},
                              [](const db::Row& r) { return r.get<std::int64_t>(0); }));
      if (categories == 0) {
        return AppError::validation(fmt::format("Category {} does not exist", *input.interest_category_id));
      }
    }
    // An upsert rather than INSERT OR REPLACE, which would delete the old row and lose its id and
    // created_at. ON CONFLICT(account_id) depends on a unique index on that column. updated_at has
    // to be set by hand in the update branch.
    QTRY(conn.execute(
        "INSERT INTO loan_terms (account_id, annual_rate_pct, payment_amount, payment_day_of_month, "
        "interest_category_id, original_amount, start_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(account_id) DO UPDATE SET annual_rate_pct = excluded.annual_rate_pct, "
        "payment_amount = excluded.payment_amount, payment_day_of_month = excluded.payment_day_of_month, "
        "interest_category_id = excluded.interest_category_id, original_amount = excluded.original_amount, "
        "start_date = excluded.start_date, updated_at = datetime('now')",
        {input.account_id, input.annual_rate_pct, input.payment_amount, input.payment_day_of_month,
         input.interest_category_id, input.original_amount, input.start_date}));
    logging::info(kLogTarget, "Set loan terms account_id={}", input.account_id);
    // Read back because the id and timestamps come from the database, not from the input.
    auto stored = QTRY(query_loan_terms(conn, input.account_id));
    if (!stored) return no_terms(input.account_id);
    return std::move(*stored);
  });
}

Result<void> delete_loan_terms(const db::Database& db, std::int64_t account_id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    const auto deleted = QTRY(conn.execute("DELETE FROM loan_terms WHERE account_id = ?1", {account_id}));
    if (deleted == 0) return no_terms(account_id);
    logging::info(kLogTarget, "Deleted loan terms account_id={}", account_id);
    return {};
  });
}

Result<LoanSchedule> get_loan_schedule(const db::Database& db, std::int64_t account_id) {
  const std::string today = platform::local_today();
  return db::with_conn(db, [&](db::Connection& conn) -> Result<LoanSchedule> {
    auto terms = QTRY(query_loan_terms(conn, account_id));
    if (!terms) return no_terms(account_id);
    const double balance =
        QTRY(conn.query_row("SELECT balance_through_today FROM accounts WHERE id = ?1", {account_id},
                            [](const db::Row& r) { return r.get<double>(0); }));
    LoanSchedule schedule;
    // The sign is dropped, so a debt held as -5000 and one held as 5000 give the same schedule.
    schedule.balance = std::fabs(balance);
    Amortization a = amortization_schedule(schedule.balance, terms->annual_rate_pct, terms->payment_amount,
                                           terms->payment_day_of_month, today);
    // Move the terms only now: the call above still reads the rate, payment and day from them.
    schedule.terms = std::move(*terms);
    schedule.rows = std::move(a.rows);
    schedule.payoff_date = std::move(a.payoff_date);
    schedule.total_interest = a.total_interest;
    schedule.total_paid = a.total_paid;
    schedule.never_amortizes = a.never_amortizes;
    return schedule;
  });
}

Amortization amortization_schedule(double balance, double annual_rate_pct, double payment, int day_of_month,
                                   std::string_view today) {
  constexpr std::size_t kMaxRows = 1200;
  Amortization out;
  // Tested before the payment is, so a balance of half a cent or less counts as paid off today,
  // with no rows, whatever the terms.
  if (balance <= 0.005) {
    out.payoff_date = std::string(today);
    return out;
  }
  const auto never = [] {
    Amortization n;
    n.never_amortizes = true;
    return n;
  };
  const double r = annual_rate_pct / 100 / 12;
  // A payment that does not exceed the first month's interest never reduces the balance. For
  // 100000 at 6 percent, r is 0.005 and the interest 500.00, so 500 is refused here and 500.01
  // goes on.
  if (payment <= cents(balance * r)) return never();
  const auto t = platform::parse_ymd(today);
  if (!t) return never();

  date::year_month_day due = first_due_date(*t, day_of_month);
  double b = balance;
  double total_interest = 0;
  double total_paid = 0;
  for (std::uint32_t n = 1; n <= kMaxRows; ++n) {
    const double interest = cents(b * r);
    const double principal = cents(payment - interest);
    total_interest = cents(total_interest + interest);
    // The last payment covers just what is left plus its interest; the half cent absorbs
    // floating-point error. With 1000 at 12 percent and payments of 400, the balance goes to
    // 610.00 and then 216.10. The third month has interest 2.16 and principal 397.84, so it closes
    // with a payment of 218.26, for 18.26 interest and 1018.26 paid in total.
    if (principal >= b - 0.005) {
      const double last_payment = cents(b + interest);
      total_paid = cents(total_paid + last_payment);
      out.rows.push_back({n, platform::format_ymd(due), last_payment, cents(b), interest, 0});
      out.payoff_date = platform::format_ymd(due);
      out.total_interest = total_interest;
      out.total_paid = total_paid;
      return out;
    }
    const double after = cents(b - principal);
    total_paid = cents(total_paid + payment);
    out.rows.push_back({n, platform::format_ymd(due), payment, principal, interest, after});
    due = plus_one_month(due);
    b = after;
  }
  // A loan still open after kMaxRows payments, 100 years of them, is reported as never amortizing,
  // and the rows built so far are discarded.
  return never();
}

}  // namespace quillora::services::loans
