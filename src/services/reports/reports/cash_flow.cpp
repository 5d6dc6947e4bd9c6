/*
 * Turns ledger leaves into a grid of months by top-level category. SQL first sums the leaves by
 * month, raw category and sign; C++ then folds those groups into income and expense rows, sorts
 * them and adds up the columns. The month list is computed first and handed down, because its
 * length fixes the width of each row and its entries decide which groups count. The net figures
 * come last, from the finished totals.
 */
#include "services/reports/reports/cash_flow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/report_dates.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::reports {
namespace {

using report_leaves::LeafField;

struct Month {
  int year;
  int month;
};

// The date check has to pass before the fixed offsets are read: "2025-03-14" yields {2025, 3}, and
// other text yields nullopt instead of reaching std::stoi.
std::optional<Month> month_of(const std::string& date) {
  if (!transactions::is_calendar_date(date)) return std::nullopt;
  return Month{std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2))};
}

struct Group {
  std::string period;
  std::optional<int64_t> cid;
  std::string kind;
  double total;
};

double sum(const std::vector<double>& values) {
  double s = 0;
  for (double v : values) s += v;
  return s;
}

// Rows that tie keep the order of the cell map they were built from: uncategorized first, then
// ascending category id.
void sort_rows(std::vector<CashFlowRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CashFlowRow& a, const CashFlowRow& b) { return larger_amount(a.total, b.total); });
}

// Each row must hold at least n amounts. With no rows the result is still n zeros, so the net loop
// can index it.
std::vector<double> column_totals(const std::vector<CashFlowRow>& rows, size_t n) {
  std::vector<double> totals(n, 0.0);
  for (const CashFlowRow& row : rows) {
    for (size_t i = 0; i < n; ++i) totals[i] += row.amounts[i];
  }
  return totals;
}

}  // namespace

std::vector<std::string> cash_flow_months(const std::string& date_from, const std::string& date_to) {
  std::vector<std::string> months;
  const auto from = month_of(date_from);
  const auto to = month_of(date_to);
  if (!from || !to || date_to < date_from) return months;
  Month m = *from;
  // Only year and month are compared, so 2024-11-20 to 2025-02-03 lists 2024-11, 2024-12, 2025-01
  // and 2025-02.
  while (std::pair(m.year, m.month) <= std::pair(to->year, to->month) && months.size() < kMaxCashFlowMonths) {
    months.push_back(fmt::format("{:04}-{:02}", m.year, m.month));
    if (++m.month > 12) {
      m.month = 1;
      ++m.year;
    }
  }
  return months;
}

std::string cash_flow_sql(bool filter_by_account) {
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kMonth, "period"}, {LeafField::kCategoryId, "cid"}, {LeafField::kAmount, "amt"}};
  q.account_param = filter_by_account ? 3 : 0;
  // The sign is tested per leaf before summing, so a category with a 50 refund and 200 spent in
  // one month gives two groups, income 50 and expense -200, not one of -150. Zero leaves are
  // dropped, as they would otherwise land under expense.
  return "WITH combined AS (\n" + report_leaves::leaves_sql(q) +
         ")\n"
         "SELECT period, cid, CASE WHEN amt > 0 THEN 'income' ELSE 'expense' END AS kind, SUM(amt) AS total\n"
         "FROM combined\n"
         "WHERE amt != 0\n"
         "GROUP BY period, cid, kind";
}

Result<CashFlowGrid> query_cash_flow_rows(db::Connection& conn, const std::string& date_from,
                                          const std::string& date_to, std::optional<std::int64_t> account_id,
                                          const std::vector<std::string>& periods,
                                          const CategoryParents& parents) {
  db::Params params{date_from, date_to};
  // Comes third to match the parameter number 3 that cash_flow_sql gives the account.
  if (account_id) params.emplace_back(*account_id);
  const auto groups = QTRY(conn.query_map(cash_flow_sql(account_id.has_value()), params, [](const db::Row& r) {
    return Group{r.get<std::string>(0), r.get<std::optional<int64_t>>(1), r.get<std::string>(2), r.get<double>(3)};
  }));

  std::unordered_map<std::string, size_t> position;
  for (size_t i = 0; i < periods.size(); ++i) position.emplace(periods[i], i);
  const size_t n = periods.size();

  std::map<std::pair<std::optional<int64_t>, std::string>, std::vector<double>> cells;
  for (const Group& g : groups) {
    auto at = position.find(g.period);
    if (at == position.end()) continue;  // outside the (possibly capped) month list
    std::optional<int64_t> key;
    if (g.cid) key = top_level_category(*g.cid, parents);
    // Sub-categories of one parent meet in the same cell: expense groups of -30 and -20 in one
    // month make 50. try_emplace leaves an existing vector alone, so amounts already added are
    // kept.
    auto [it, created] = cells.try_emplace({key, g.kind}, std::vector<double>(n, 0.0));
    it->second[at->second] += std::abs(g.total);
  }

  CashFlowGrid grid;
  grid.periods = periods;
  for (auto& [key, amounts] : cells) {
    CashFlowRow row;
    row.category_id = key.first;
    if (!key.first) {
      row.category_name = "(Uncategorized)";
    } else if (auto named = parents.find(*key.first); named != parents.end()) {
      row.category_name = named->second.name;
    } else {
      row.category_name = fmt::format("(Unknown #{})", *key.first);
    }
    row.kind = key.second;
    // Has to be summed before amounts is moved into the row below.
    row.total = sum(amounts);
    row.avg = n == 0 ? 0.0 : row.total / static_cast<double>(n);
    row.amounts = std::move(amounts);
    (row.kind == "income" ? grid.income_rows : grid.expense_rows).push_back(std::move(row));
  }
  sort_rows(grid.income_rows);
  sort_rows(grid.expense_rows);

  grid.income_totals = column_totals(grid.income_rows, n);
  grid.expense_totals = column_totals(grid.expense_rows, n);
  grid.net_per_period.resize(n);
  for (size_t i = 0; i < n; ++i) grid.net_per_period[i] = grid.income_totals[i] - grid.expense_totals[i];
  grid.income_grand_total = sum(grid.income_totals);
  grid.expense_grand_total = sum(grid.expense_totals);
  grid.net_grand_total = grid.income_grand_total - grid.expense_grand_total;
  return grid;
}

Result<CashFlowGrid> cash_flow_grid(const db::Database& db, const std::string& date_from, const std::string& date_to,
                                    std::optional<std::int64_t> account_id) {
  QTRY(check_date_bounds(date_from, date_to));
  // If this list is empty, each group misses the position lookup and the grid comes back without
  // rows rather than as an error.
  const std::vector<std::string> periods = cash_flow_months(date_from, date_to);
  const auto parents = QTRY(db::with_conn(db, [](db::Connection& conn) { return query_category_parents(conn); }));
  return db::with_conn(db, [&](db::Connection& conn) {
    return query_cash_flow_rows(conn, date_from, date_to, account_id, periods, parents);
  });
}

}  // namespace quillora::services::reports
