/*
 * Adds up the positive and the negative leaves of each month and takes their difference. The SQL
 * does the grouping and both sums, the row mapper adds only the net, and the command checks the
 * dates before it asks for a connection.
 */
#include "services/reports/reports/income_expense.h"

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/report_dates.h"

namespace quillora::services::reports {

std::string income_vs_expense_sql(bool filter_by_account) {
  using report_leaves::LeafField;
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kMonth, "period"}, {LeafField::kAmount, "amt"}};
  q.account_param = filter_by_account ? 3 : 0;
  // Each leaf is split by sign before summing, so 100 in and 40 out in one month report 100 and
  // 40, not 60. A zero leaf adds nothing to either sum but still creates its month's group.
  return "WITH leaves AS (\n" + report_leaves::leaves_sql(q) +
         ")\n"
         "SELECT period, SUM(CASE WHEN amt > 0 THEN amt ELSE 0 END) AS income,\n"
         "       SUM(CASE WHEN amt < 0 THEN -amt ELSE 0 END) AS expense\n"
         "FROM leaves\n"
         "GROUP BY period ORDER BY period ASC";
}

Result<std::vector<IncomeExpensePeriod>> query_income_vs_expense(db::Connection& conn, const std::string& date_from,
                                                                 const std::string& date_to,
                                                                 std::optional<std::int64_t> account_id) {
  db::Params params{date_from, date_to};
  // Must follow the two dates: the SQL reads the account as parameter 3, and only when it was
  // built with the filter.
  if (account_id) params.emplace_back(*account_id);
  return conn.query_map(income_vs_expense_sql(account_id.has_value()), params, [](const db::Row& r) {
    const double income = r.get<double>(1);
    const double expense = r.get<double>(2);
    return IncomeExpensePeriod{r.get<std::string>(0), income, expense, income - expense};
  });
}

Result<std::vector<IncomeExpensePeriod>> income_vs_expense(const db::Database& db, const std::string& date_from,
                                                           const std::string& date_to,
                                                           std::optional<std::int64_t> account_id) {
  QTRY(check_date_bounds(date_from, date_to));
  return db::with_conn(db, [&](db::Connection& conn) {
    return query_income_vs_expense(conn, date_from, date_to, account_id);
  });
}

}  // namespace quillora::services::reports
