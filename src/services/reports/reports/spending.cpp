/*
 * Sums report leaves per category over a date range, as flat spending rows, as a tree of top-level
 * categories, or for tax-relevant categories alone. Each statement wraps the text from leaves_sql
 * in a CTE named combined and groups it by category, and both deliver the same five columns, so
 * one row reader serves them. The command functions check the date bounds before asking for a
 * connection, then pass it to the query functions. The grouped command reads the spending rows
 * first and the parent links second, then folds them in memory.
 */
#include "services/reports/reports/spending.h"

#include <algorithm>

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/report_dates.h"

namespace quillora::services::reports {
namespace {

using report_leaves::LeafField;

// Reads by position, so both statements must select id, name, group, total and count in this
// order. The id and the group may be null because the spending statement keeps leaves that match
// no category row.
CategorySpendRow read_spend_row(const db::Row& r) {
  return CategorySpendRow{r.get<std::optional<int64_t>>(0), r.get<std::string>(1),
                          r.get<std::optional<std::string>>(2), r.get<double>(3), r.get<int64_t>(4)};
}

// Ties keep the order in which the rows arrived, which a plain sort would not promise.
void sort_by_amount(std::vector<CategorySpendRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CategorySpendRow& a, const CategorySpendRow& b) { return larger_amount(a.amount, b.amount); });
}

}  // namespace

std::string spending_by_category_sql(bool filter_by_account) {
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kCategoryId, "cid"}, {LeafField::kAmount, "amt"}};
  q.sign = report_leaves::LeafSign::kOutflow;
  // The date bounds occupy parameters 1 and 2, so the account is number 3; with 0 no third value
  // is bound.
  q.account_param = filter_by_account ? 3 : 0;
  // Outflows are negative, so negating them gives a positive total: -30 and -12.5 become 42.5. The
  // LEFT JOIN keeps leaves whose category is null or has no category row. Both get the name
  // "(Uncategorized)", yet they stay separate rows because the grouping is by cid, not by name.
  return "WITH combined AS (\n" + report_leaves::leaves_sql(q) +
         ")\n"
         "SELECT combined.cid, COALESCE(c.name, '(Uncategorized)') AS name, c.category_group,\n"
         "       SUM(-combined.amt) AS total, COUNT(*) AS n\n"
         "FROM combined\n"
         "LEFT JOIN categories c ON c.id = combined.cid\n"
         "GROUP BY combined.cid\n"
         "ORDER BY total DESC";
}

Result<std::vector<CategorySpendRow>> fetch_spending_leaves(db::Connection& conn, const std::string& date_from,
                                                            const std::string& date_to,
                                                            std::optional<std::int64_t> account_id) {
  // The push order must match the parameter numbers in the statement, and the third value is added
  // under the same condition that puts the filter in the SQL.
  db::Params params{date_from, date_to};
  if (account_id) params.emplace_back(*account_id);
  return conn.query_map(spending_by_category_sql(account_id.has_value()), params, read_spend_row);
}

Result<CategoryParents> query_category_parents(db::Connection& conn) {
  struct Link {
    int64_t id;
    CategoryParent parent;
  };
  auto links = QTRY(conn.query_map("SELECT id, parent_id, name FROM categories", {}, [](const db::Row& r) {
    return Link{r.get<int64_t>(0), CategoryParent{r.get<std::optional<int64_t>>(1), r.get<std::string>(2)}};
  }));
  CategoryParents parents;
  parents.reserve(links.size());
  for (Link& l : links) parents.insert_or_assign(l.id, std::move(l.parent));
  return parents;
}

// With 7 under 4 and 4 under 1, the climb from 7 takes two moves and returns 1. A parent id that
// is missing from the map is still returned, since the lookup fails only on the next pass. In a
// two-member cycle, ten moves lead back to the start, so each member becomes its own top.
std::int64_t top_level_category(std::int64_t id, const CategoryParents& parents) {
  for (int moves = 0; moves < kMaxCategoryClimb; ++moves) {
    auto it = parents.find(id);
    if (it == parents.end() || !it->second.parent_id) break;
    id = *it->second.parent_id;
  }
  return id;
}

std::vector<CategoryTreeNode> build_category_tree(std::vector<CategorySpendRow> rows, const CategoryParents& parents) {
  // Nodes in order of first use, found through the index by top-level id.
  std::vector<CategoryTreeNode> nodes;
  // Holds positions rather than pointers, because push_back on nodes may reallocate and move the
  // elements.
  std::unordered_map<int64_t, size_t> by_top;
  std::optional<size_t> uncategorized;
  for (CategorySpendRow& row : rows) {
    if (!row.category_id) {
      // A null id cannot be a key of by_top, so the node for uncategorized rows is tracked apart.
      // It gets no children: its whole amount is direct.
      if (!uncategorized) {
        uncategorized = nodes.size();
        nodes.push_back(CategoryTreeNode{std::nullopt, row.category_name, 0, 0, 0, 0, {}});
      }
      CategoryTreeNode& node = nodes[*uncategorized];
      node.amount += row.amount;
      node.txn_count += row.txn_count;
      node.direct_amount += row.amount;
      node.direct_txn_count += row.txn_count;
      continue;
    }
    const int64_t top = top_level_category(*row.category_id, parents);
    // nodes.size() is the position the new node will get, so the push_back below must come before
    // anything else is added to nodes. For a known top the stored position is left as it was.
    auto [it, created] = by_top.try_emplace(top, nodes.size());
    if (created) {
      auto named = parents.find(top);
      nodes.push_back(CategoryTreeNode{top, named != parents.end() ? named->second.name : "(Unknown)", 0, 0, 0, 0, {}});
    }
    CategoryTreeNode& node = nodes[it->second];
    node.amount += row.amount;
    node.txn_count += row.txn_count;
    // Rows of 20 for top category 1 and 30 for its descendant 4 give a node with amount 50, direct
    // amount 20 and one child of 30.
    if (*row.category_id == top) {
      node.direct_amount += row.amount;
      node.direct_txn_count += row.txn_count;
    } else {
      // The move comes last because the row's id, amount and count are read above it.
      node.children.push_back(std::move(row));
    }
  }
  // Sorting waits until the folding is done, since reordering nodes makes the positions in by_top
  // and uncategorized wrong.
  for (CategoryTreeNode& node : nodes) sort_by_amount(node.children);
  std::stable_sort(nodes.begin(), nodes.end(), [](const CategoryTreeNode& a, const CategoryTreeNode& b) {
    return larger_amount(a.amount, b.amount);
  });
  return nodes;
}

std::string tax_report_sql() {
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kCategoryId, "cid"}, {LeafField::kAmount, "amt"}};
  q.investment_accounts = true;
  // ABS is taken per leaf before summing, so -40 and 15 in one category give 55 instead of
  // cancelling to 25. The inner join drops leaves without a category row, which have no tax flag
  // to test.
  return "WITH combined AS (\n" + report_leaves::leaves_sql(q) +
         ")\n"
         "SELECT c.id, c.name, c.category_group, SUM(ABS(combined.amt)) AS total, COUNT(*) AS n\n"
         "FROM combined\n"
         "JOIN categories c ON c.id = combined.cid\n"
         "WHERE c.tax_relevant = 1\n"
         "GROUP BY c.id\n"
         "ORDER BY total DESC";
}

Result<std::vector<CategorySpendRow>> query_tax_report(db::Connection& conn, const std::string& date_from,
                                                       const std::string& date_to) {
  return conn.query_map(tax_report_sql(), {date_from, date_to}, read_spend_row);
}

Result<std::vector<CategorySpendRow>> spending_by_category(const db::Database& db, const std::string& date_from,
                                                           const std::string& date_to,
                                                           std::optional<std::int64_t> account_id) {
  QTRY(check_date_bounds(date_from, date_to));
  return db::with_conn(db, [&](db::Connection& conn) { return fetch_spending_leaves(conn, date_from, date_to, account_id); });
}

Result<std::vector<CategoryTreeNode>> spending_by_category_grouped(const db::Database& db,
                                                                   const std::string& date_from,
                                                                   const std::string& date_to,
                                                                   std::optional<std::int64_t> account_id) {
  QTRY(check_date_bounds(date_from, date_to));
  auto rows = QTRY(db::with_conn(
      db, [&](db::Connection& conn) { return fetch_spending_leaves(conn, date_from, date_to, account_id); }));
  if (rows.empty()) return std::vector<CategoryTreeNode>{};
  auto parents = QTRY(db::with_conn(db, [](db::Connection& conn) { return query_category_parents(conn); }));
  return build_category_tree(std::move(rows), parents);
}

Result<std::vector<CategorySpendRow>> tax_report(const db::Database& db, const std::string& date_from,
                                                 const std::string& date_to) {
  QTRY(check_date_bounds(date_from, date_to));
  return db::with_conn(db, [&](db::Connection& conn) { return query_tax_report(conn, date_from, date_to); });
}

}  // namespace quillora::services::reports
