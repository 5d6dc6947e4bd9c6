// Income versus expense: the money in, the money out and their difference
// for each calendar month of a range that has at least one leaf.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct IncomeExpensePeriod {
  static constexpr const char* kRecordName = "IncomeExpensePeriod";
  std::string period;  // "%Y-%m"
  double income = 0;   // sum of the positive leaves
  double expense = 0;  // sum of the negative leaves' magnitudes
  double net = 0;      // income - expense
  template <class V> void fields(V& v) {
    v.required("period", period);
    v.required("income", income);
    v.required("expense", expense);
    v.required("net", net);
  }
};

// The statement; with the account filter it has a third parameter.
std::string income_vs_expense_sql(bool filter_by_account);

// Oldest month first; months without leaves are absent, months whose only
// leaves are 0 are present with zeros.
Result<std::vector<IncomeExpensePeriod>> query_income_vs_expense(db::Connection& conn, const std::string& date_from,
                                                                 const std::string& date_to,
                                                                 std::optional<std::int64_t> account_id);

Result<std::vector<IncomeExpensePeriod>> income_vs_expense(const db::Database& db, const std::string& date_from,
                                                           const std::string& date_to,
                                                           std::optional<std::int64_t> account_id);

}  // namespace quillora::services::reports
