// Loan terms kept beside an account, and the amortization schedule computed
// from them on every read (nothing of the schedule is stored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/result.h"

#include "db/money.h"

namespace quillora::services::loans {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::loans";

struct SetLoanTerms {
  static constexpr const char* kRecordName = "SetLoanTerms";
  std::int64_t account_id = 0;
  double annual_rate_pct = 0;
  db::Money payment_amount = 0;
  std::int32_t payment_day_of_month = 0;
  std::optional<std::int64_t> interest_category_id;
  std::optional<db::Money> original_amount;
  std::optional<std::string> start_date;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("annualRatePct", annual_rate_pct);
    v.required("paymentAmount", payment_amount);
    v.required("paymentDayOfMonth", payment_day_of_month);
    v.optional("interestCategoryId", interest_category_id);
    v.optional("originalAmount", original_amount);
    v.optional("startDate", start_date);
  }
};

// One row of `loan_terms`.
struct LoanTerms {
  static constexpr const char* kRecordName = "LoanTerms";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  double annual_rate_pct = 0;  // percent: 6.25 is 6.25 %
  double payment_amount = 0;
  std::int32_t payment_day_of_month = 0;
  std::optional<std::int64_t> interest_category_id;
  std::optional<double> original_amount;
  std::optional<std::string> start_date;
  std::string created_at;
  std::string updated_at;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("annualRatePct", annual_rate_pct);
    v.required("paymentAmount", payment_amount);
    v.required("paymentDayOfMonth", payment_day_of_month);
    v.required("interestCategoryId", interest_category_id);
    v.required("originalAmount", original_amount);
    v.required("startDate", start_date);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

struct AmortizationRow {
  static constexpr const char* kRecordName = "AmortizationRow";
  std::uint32_t n = 0;
  std::string date;
  double payment = 0;
  double principal = 0;
  double interest = 0;
  double balance_after = 0;
  template <class V> void fields(V& v) {
    v.required("n", n);
    v.required("date", date);
    v.required("payment", payment);
    v.required("principal", principal);
    v.required("interest", interest);
    v.required("balanceAfter", balance_after);
  }
  bool operator==(const AmortizationRow&) const = default;
};

// The pure part of a schedule: rows, payoff and totals.
struct Amortization {
  std::vector<AmortizationRow> rows;
  std::optional<std::string> payoff_date;  // none: never amortizes
  double total_interest = 0;
  double total_paid = 0;
  bool never_amortizes = false;
};

struct LoanSchedule {
  static constexpr const char* kRecordName = "LoanSchedule";
  LoanTerms terms;
  double balance = 0;  // magnitude of the balance through today
  std::vector<AmortizationRow> rows;
  std::optional<std::string> payoff_date;
  double total_interest = 0;
  double total_paid = 0;
  bool never_amortizes = false;
  template <class V> void fields(V& v) {
    v.required("terms", terms);
    v.required("balance", balance);
    v.required("rows", rows);
    v.required("payoffDate", payoff_date);
    v.required("totalInterest", total_interest);
    v.required("totalPaid", total_paid);
    v.required("neverAmortizes", never_amortizes);
  }
};

// The account's terms, or none when it has none.
Result<std::optional<LoanTerms>> query_loan_terms(db::Connection& conn, std::int64_t account_id);

Result<std::optional<LoanTerms>> get_loan_terms(const db::Database& db, std::int64_t account_id);
// Creates or replaces the account's terms (same id and createdAt on a
// replacement; optional fields left out are cleared) and reads them back.
Result<LoanTerms> set_loan_terms(const db::Database& db, const SetLoanTerms& input);
Result<void> delete_loan_terms(const db::Database& db, std::int64_t account_id);
Result<LoanSchedule> get_loan_schedule(const db::Database& db, std::int64_t account_id);

// The schedule for balance B, annual rate R (percent), monthly payment P due
// on day D, seen from today T ("%Y-%m-%d"). Every money value is taken to
// cents with round(x * 100) / 100 as it is computed; at most 1200 payments.
Amortization amortization_schedule(double balance, double annual_rate_pct, double payment, int day_of_month,
                                   std::string_view today);

}  // namespace quillora::services::loans
