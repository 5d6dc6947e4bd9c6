// Records of the balance projections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::services::projections {

// Carries the figures of one account's balance projection as a plain record that computes nothing
// itself. The fields template passes each member to a visitor under its camelCase key; all keys
// are required, even nextIncomeDate, whose member may hold no value.
struct WhatsLeft {
  static constexpr const char* kRecordName = "WhatsLeft";
  std::int64_t account_id = 0;
  double current_balance = 0;
  double upcoming_bills_total = 0;
  double budget_spend_before_income = 0;
  std::optional<std::string> next_income_date;
  double amount_left = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("currentBalance", current_balance);
    v.required("upcomingBillsTotal", upcoming_bills_total);
    v.required("budgetSpendBeforeIncome", budget_spend_before_income);
    v.required("nextIncomeDate", next_income_date);
    v.required("amountLeft", amount_left);
  }
};

}  // namespace quillora::services::projections
