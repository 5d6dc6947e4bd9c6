// Spending by category (flat and folded into the category tree) and the tax
// report: sums of report leaves per category over a date range.
//
// Every sum is a plain double, never rounded. Spending counts only outflows,
// as positive totals; the tax report counts the magnitudes of both signs.
// Each report is one statement over the leaves (services/reports/report_leaves); the
// grouped report adds one read of the categories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct CategorySpendRow {
  static constexpr const char* kRecordName = "CategorySpendRow";
  std::optional<std::int64_t> category_id;  // none: the leaves without a category
  std::string category_name;                // "(Uncategorized)" without a category row
  std::optional<std::string> category_group;
  double amount = 0;
  std::int64_t txn_count = 0;  // leaves counted: each split leg counts one
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("categoryGroup", category_group);
    v.required("amount", amount);
    v.required("txnCount", txn_count);
  }
};

// One top-level category with the spending of its whole subtree; children at
// any depth are listed flat, largest amount first.
struct CategoryTreeNode {
  static constexpr const char* kRecordName = "CategoryTreeNode";
  std::optional<std::int64_t> category_id;
  std::string category_name;  // "(Uncategorized)" for the null node, "(Unknown)" for a missing id
  double amount = 0;          // direct_amount plus the children's amounts
  std::int64_t txn_count = 0;
  double direct_amount = 0;   // leaves filed under the top-level category itself
  std::int64_t direct_txn_count = 0;
  std::vector<CategorySpendRow> children;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("amount", amount);
    v.required("txnCount", txn_count);
    v.required("directAmount", direct_amount);
    v.required("directTxnCount", direct_txn_count);
    v.required("children", children);
  }
};

struct CategoryParent {
  std::optional<std::int64_t> parent_id;
  std::string name;
};
// Every category, active or not, by id.
using CategoryParents = std::unordered_map<std::int64_t, CategoryParent>;

// Parent links followed at most when looking for a category's top level;
// a deeper chain or a cycle stops at the category reached after this many.
inline constexpr int kMaxCategoryClimb = 10;

// The spending statement; with the account filter it has a third parameter.
std::string spending_by_category_sql(bool filter_by_account);

// The outflows of every category over [date_from, date_to] (inclusive text
// comparison), largest total first (equal totals in no set order).
Result<std::vector<CategorySpendRow>> fetch_spending_leaves(db::Connection& conn, const std::string& date_from,
                                                            const std::string& date_to,
                                                            std::optional<std::int64_t> account_id);

// "SELECT id, parent_id, name FROM categories" as a map.
Result<CategoryParents> query_category_parents(db::Connection& conn);

// The id reached by climbing parent links from `id`, at most
// kMaxCategoryClimb moves; an id missing from the map is its own top.
std::int64_t top_level_category(std::int64_t id, const CategoryParents& parents);

// Folds spending rows into one node per top-level category, nodes and each
// node's children sorted by amount, largest first (stable; NaN amounts
// last). Never fails.
std::vector<CategoryTreeNode> build_category_tree(std::vector<CategorySpendRow> rows, const CategoryParents& parents);

// The tax statement (no parameters beyond the range).
std::string tax_report_sql();

// The magnitudes of every tax-relevant category's leaves, investment
// accounts included, largest total first.
Result<std::vector<CategorySpendRow>> query_tax_report(db::Connection& conn, const std::string& date_from,
                                                       const std::string& date_to);

// The commands. Bounds are checked by check_date_bounds after the ledger.
Result<std::vector<CategorySpendRow>> spending_by_category(const db::Database& db, const std::string& date_from,
                                                           const std::string& date_to,
                                                           std::optional<std::int64_t> account_id);
// No spending: an empty list without reading the categories.
Result<std::vector<CategoryTreeNode>> spending_by_category_grouped(const db::Database& db,
                                                                   const std::string& date_from,
                                                                   const std::string& date_to,
                                                                   std::optional<std::int64_t> account_id);
Result<std::vector<CategorySpendRow>> tax_report(const db::Database& db, const std::string& date_from,
                                                 const std::string& date_to);

// Largest amount first; a NaN amount sorts after every number, so the order
// stays a strict weak order.
inline bool larger_amount(double a, double b) { return a == a && (b != b || a > b); }

}  // namespace quillora::services::reports
