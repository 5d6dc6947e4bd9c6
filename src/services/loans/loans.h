// Records of a loan account's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::services::loans {

// Terms of one account, listed through `fields` so that one visitor can walk the whole record. The
// first four are required; the last three stay empty until set, which keeps "not given" apart from
// zero or an empty text.
struct SetLoanTerms {
  static constexpr const char* kRecordName = "SetLoanTerms";
  std::int64_t account_id = 0;
  double annual_rate_pct = 0;
  double payment_amount = 0;
  std::int32_t payment_day_of_month = 0;
  std::optional<std::int64_t> interest_category_id;
  std::optional<double> original_amount;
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

}  // namespace quillora::services::loans
