// The budget-versus-actuals grid: three reads on one reader connection, all
// assembly in memory by period position and category id.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/access.h"
#include "db/connection.h"
#include "services/planning/budgets/budget_sql.h"
#include "services/planning/budgets/budgets.h"
#include "services/planning/budgets/months.h"
#include "services/reports/report_leaves/report_leaves.h"

namespace quillora::services::budgets {
namespace {

using Amounts = std::vector<double>;

struct Category {
  std::int64_t id;
  std::string name;
  std::optional<std::int64_t> parent_id;
  std::string type;
};

// What the child rows of one parent add up to, filled in the first pass over the categories and
// consumed in the second. `rows` counts the children that got a row, `budgeted_rows` those with a
// positive budget in at least one period.
struct ChildSums {
  Amounts budgeted;
  Amounts actual;
  int rows = 0;
  int budgeted_rows = 0;
};

Amounts remaining_of(const Amounts& budgeted, const Amounts& actual) {
  Amounts out(budgeted.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::round((budgeted[i] - actual[i]) * 100) / 100;
  return out;
}

bool all_zero(const Amounts& a) {
  return std::all_of(a.begin(), a.end(), [](double v) { return v == 0; });
}

// Only `into` sets the bound, so `from` must be at least as long.
void add_into(Amounts& into, const Amounts& from) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] += from[i];
}

// Moves the entry out of the table, or gives n zeros when there is none. A caller that must tell a
// stored zero from no entry has to look before calling this.
Amounts take(std::unordered_map<std::int64_t, Amounts>& table, std::int64_t id, std::size_t n) {
  auto it = table.find(id);
  if (it == table.end()) return Amounts(n, 0.0);
  Amounts out = std::move(it->second);
  table.erase(it);
  return out;
}

// Parent rows by name, each followed by its children by name, then the
// top-level rows by name. A child whose parent row is missing from this
// section stands at the top level unless its parent was left out for
// carrying nothing (then neither does the child).
std::vector<BudgetRow> order_rows(std::vector<BudgetRow> rows, const std::unordered_set<std::int64_t>& empty_parents) {
  const auto by_name = [](const BudgetRow& a, const BudgetRow& b) { return a.category_name < b.category_name; };
  // Collected in a pass of its own, because a child may stand before its parent in the input.
  std::unordered_set<std::int64_t> parent_rows;
  for (const BudgetRow& r : rows) {
    if (r.is_parent) parent_rows.insert(r.category_id);
  }
  std::vector<BudgetRow> parents, top, children;
  for (BudgetRow& r : rows) {
    if (r.is_parent) {
      parents.push_back(std::move(r));
    } else if (!r.parent_id) {
      top.push_back(std::move(r));
    } else if (parent_rows.count(*r.parent_id)) {
      children.push_back(std::move(r));
    } else if (!empty_parents.count(*r.parent_id)) {
      // Cleared so that the row, now at the top level, does not point to a parent its section does
      // not show.
      r.parent_id.reset();
      top.push_back(std::move(r));
    }
  }
  std::stable_sort(parents.begin(), parents.end(), by_name);
  std::stable_sort(top.begin(), top.end(), by_name);
  std::stable_sort(children.begin(), children.end(), by_name);
  std::vector<BudgetRow> out;
  out.reserve(parents.size() + top.size() + children.size());
  for (BudgetRow& p : parents) {
    const std::int64_t id = p.category_id;
    out.push_back(std::move(p));
    for (BudgetRow& c : children) {
      // The children are already sorted by name and this scan keeps their order, so each parent's
      // group comes out by name too.
      if (*c.parent_id == id) out.push_back(std::move(c));
    }
  }
  for (BudgetRow& t : top) out.push_back(std::move(t));
  return out;
}

// With a parent's own budget of 50 and children at 100 and 200, the parent row shows 350. The
// total takes 50 from the parent and 300 from the children, so it is 350 as well and not 650.
void section_totals(const std::vector<BudgetRow>& rows, const Amounts& direct, std::size_t n, Amounts& budgeted,
                    Amounts& actual) {
  budgeted.assign(n, 0.0);
  actual.assign(n, 0.0);
  // A parent row counts only what is its own, its budget here and its direct
  // spending below; the rest of it is its children's, counted with them.
  for (const BudgetRow& r : rows) {
    if (r.is_parent) {
      add_into(budgeted, r.own_budgeted);
      continue;
    }
    add_into(budgeted, r.budgeted);
    add_into(actual, r.actual);
  }
  add_into(actual, direct);
}

// Reads categories, budgets and actuals into tables keyed by category id, with one slot per
// period, then walks the categories twice. Rows without children come first because they fill
// child_sums, which the parent pass uses up. `periods` must not be empty, as its first and last
// entries bound the budget query.
Result<BudgetGrid> query_budget_grid(db::Connection& conn, std::vector<std::string> periods,
                                     const std::string& start, const std::string& end) {
  const std::size_t n = periods.size();
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < n; ++i) index.emplace(periods[i], i);

  const auto categories = QTRY(conn.query_map(
      "SELECT id, name, parent_id, category_type FROM categories WHERE is_active = 1", {}, [](const db::Row& r) {
        return Category{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::optional<std::int64_t>>(2),
                        r.get<std::string>(3)};
      }));
  // Built from active categories only, so a category whose children are all inactive is treated as
  // an ordinary row.
  std::unordered_set<std::int64_t> parent_set;
  for (const Category& c : categories) {
    if (c.parent_id) parent_set.insert(*c.parent_id);
  }

  std::unordered_map<std::int64_t, Amounts> budgets;
  // Ids with a budget or an actual in the range, even one of zero. A category without children
  // that is not in here gets no row.
  std::unordered_set<std::int64_t> data_set;
  struct Cell {
    std::int64_t category_id;
    std::string period;
    double amount;
  };
  const auto read_cell = [](const db::Row& r) {
    return Cell{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2)};
  };
  const auto budget_cells =
      QTRY(conn.query_map("SELECT category_id, month, amount FROM budgets WHERE month >= ?1 AND month <= ?2",
                          {periods.front(), periods.back()}, read_cell));
  for (const Cell& c : budget_cells) {
    auto at = index.find(c.period);
    // The query bounds compare as text, so a stored month such as "2025-1" falls between "2025-01"
    // and "2025-12" although it has no slot.
    if (at == index.end()) continue;
    auto [it, _] = budgets.try_emplace(c.category_id, n, 0.0);
    it->second[at->second] = c.amount;
    data_set.insert(c.category_id);
  }

  std::unordered_map<std::int64_t, Amounts> actuals;
  // This statement puts the period before the category, so read_cell, which expects the id first,
  // does not fit here.
  const auto actual_cells = QTRY(conn.query_map(grid_actuals_sql(), {start, end}, [](const db::Row& r) {
    return Cell{r.get<std::int64_t>(1), r.get<std::string>(0), r.get<double>(2)};
  }));
  for (const Cell& c : actual_cells) {
    auto at = index.find(c.period);
    if (at == index.end()) continue;
    auto [it, _] = actuals.try_emplace(c.category_id, n, 0.0);
    it->second[at->second] += c.amount;
    data_set.insert(c.category_id);
  }

  std::vector<BudgetRow> income, expense;
  std::unordered_map<std::int64_t, ChildSums> child_sums;
  for (const Category& c : categories) {
    if (c.type == "transfer" || parent_set.count(c.id) || !data_set.count(c.id)) continue;
    BudgetRow row;
    row.category_id = c.id;
    row.category_name = c.name;
    row.parent_id = c.parent_id;
    row.budgeted = take(budgets, c.id, n);
    row.own_budgeted.assign(n, 0.0);
    row.actual = take(actuals, c.id, n);
    // The sign goes only after the month has been netted: leaves of -80 and 20 sum to -60 and show
    // as 60.
    for (double& a : row.actual) a = std::fabs(a);
    row.remaining = remaining_of(row.budgeted, row.actual);
    if (c.parent_id) {
      auto [it, created] = child_sums.try_emplace(*c.parent_id);
      if (created) {
        it->second.budgeted.assign(n, 0.0);
        it->second.actual.assign(n, 0.0);
      }
      add_into(it->second.budgeted, row.budgeted);
      add_into(it->second.actual, row.actual);
      ++it->second.rows;
      // One positive period is enough to count the child as budgeted; a stored budget of 0 does
      // not count.
      if (std::any_of(row.budgeted.begin(), row.budgeted.end(), [](double b) { return b > 0; })) {
        ++it->second.budgeted_rows;
      }
    }
    (c.type == "income" ? income : expense).push_back(std::move(row));
  }

  // Amounts booked on parent categories themselves, kept apart for section_totals because a parent
  // row's `actual` mixes them with its children's.
  Amounts direct_income(n, 0.0), direct_expense(n, 0.0);
  std::unordered_set<std::int64_t> empty_parents;
  for (const Category& c : categories) {
    if (c.type == "transfer" || !parent_set.count(c.id)) continue;
    ChildSums sums;
    if (auto it = child_sums.find(c.id); it != child_sums.end()) {
      sums = std::move(it->second);
      child_sums.erase(it);
    } else {
      sums.budgeted.assign(n, 0.0);
      sums.actual.assign(n, 0.0);
    }
    Amounts& direct = c.type == "income" ? direct_income : direct_expense;
    if (auto it = actuals.find(c.id); it != actuals.end()) {
      for (std::size_t i = 0; i < n; ++i) {
        // The parent's own net loses its sign before it is added, so it cannot cancel against the
        // children's magnitudes.
        const double magnitude = std::fabs(it->second[i]);
        sums.actual[i] += magnitude;
        direct[i] += magnitude;
      }
      actuals.erase(it);
    }
    // A budget stored on the parent itself (auto-fill writes one for
    // spending booked on it) is shown and counted, as the forecast spends it.
    const bool has_own = budgets.count(c.id) > 0;
    // take erases the entry, so has_own has to be read first. A stored budget of 0 therefore still
    // keeps the parent row.
    Amounts own = take(budgets, c.id, n);
    // Children can reach this point with rows holding nothing but zeros, for example from a stored
    // budget of 0. Noting the parent here makes order_rows drop them with it instead of raising
    // them to the top level.
    if (all_zero(sums.budgeted) && all_zero(sums.actual) && !has_own) {
      empty_parents.insert(c.id);
      continue;
    }
    BudgetRow row;
    row.category_id = c.id;
    row.category_name = c.name;
    row.is_parent = true;
    row.has_any_child_budget = sums.budgeted_rows > 0;
    // The children's budgets roll up only when each child row has one: 100 and 200 give 300, but
    // 100 next to an unbudgeted child gives 0. The parent's own budget is added in both cases.
    if (sums.rows > 0 && sums.budgeted_rows == sums.rows) {
      row.budgeted = std::move(sums.budgeted);
      row.all_children_budgeted = true;
    } else {
      row.budgeted.assign(n, 0.0);
    }
    add_into(row.budgeted, own);
    row.own_budgeted = std::move(own);
    row.actual = std::move(sums.actual);
    row.remaining = remaining_of(row.budgeted, row.actual);
    (c.type == "income" ? income : expense).push_back(std::move(row));
  }

  BudgetGrid grid;
  grid.income_rows = order_rows(std::move(income), empty_parents);
  grid.expense_rows = order_rows(std::move(expense), empty_parents);
  // Taken after order_rows, so the children dropped there are not counted and those raised to the
  // top level are.
  section_totals(grid.income_rows, direct_income, n, grid.income_totals_budgeted, grid.income_totals_actual);
  section_totals(grid.expense_rows, direct_expense, n, grid.expense_totals_budgeted, grid.expense_totals_actual);
  grid.periods = std::move(periods);
  return grid;
}

}  // namespace

std::string grid_actuals_sql() {
  using report_leaves::LeafField;
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kMonth, "period"}, {LeafField::kCategoryId, "cid"}, {LeafField::kAmount, "amt"}};
  q.category = report_leaves::LeafCategory::kPresent;
  return "WITH combined AS (\n" + report_leaves::leaves_sql(q) +
         ")\nSELECT period, cid, SUM(amt) AS total FROM combined GROUP BY period, cid";
}

Result<BudgetGrid> budget_vs_actuals(const db::Database& db, const std::string& date_from, const std::string& date_to) {
  std::vector<std::string> periods = budget_months_between(date_from, date_to);
  // Both bounds are worked out before the lambda below moves `periods` away.
  const std::string start = periods.front() + "-01";
  const std::string end = month_last_day(periods.back());
  return db::with_conn(db, [&](db::Connection& conn) { return query_budget_grid(conn, std::move(periods), start, end); });
}

}  // namespace quillora::services::budgets
