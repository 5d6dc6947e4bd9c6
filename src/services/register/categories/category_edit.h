// Creating, renaming, flagging and deleting categories, and counting what
// refers into a category's subtree.
//
// The subtree of a category is the category and all its descendants at any
// depth, active or not. A plain delete deactivates the subtree and leaves
// every reference in place; a delete with reassignment moves (or clears)
// the subtree's references, drops its budgets and deactivates it, all in
// one transaction. No command here makes a category active again, and none
// moves money, so nothing is recalculated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/register/categories/category.h"

namespace quillora::services::categories {

struct NewCategory {
  static constexpr const char* kRecordName = "NewCategory";
  std::string name;  // trimmed before use
  std::optional<int64_t> parent_id;
  std::string category_type;  // "expense", "income" or "transfer", exactly
  std::optional<std::string> category_group;
  std::optional<std::string> color;
  std::optional<bool> tax_relevant;  // absent = false
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.optional("parentId", parent_id);
    v.required("categoryType", category_type);
    v.optional("categoryGroup", category_group);
    v.optional("color", color);
    v.optional("taxRelevant", tax_relevant);
  }
};

// Rows that point into a subtree, per referring column.
struct CategoryUsage {
  static constexpr const char* kRecordName = "CategoryUsage";
  int64_t transactions = 0;
  int64_t splits = 0;
  int64_t recurring_bills = 0;
  int64_t payee_rules = 0;
  int64_t budgets = 0;
  int64_t loans = 0;

  bool operator==(const CategoryUsage&) const = default;
  template <class V> void fields(V& v) {
    v.required("transactions", transactions);
    v.required("splits", splits);
    v.required("recurringBills", recurring_bills);
    v.required("payeeRules", payee_rules);
    v.required("budgets", budgets);
    v.required("loans", loans);
  }
};

// The prefix of every statement that works on a subtree (?1 = its root).
inline constexpr std::string_view kDescendantsCte = R"sql(
WITH RECURSIVE descendants(id) AS (
  SELECT id FROM categories WHERE id = ?1
  UNION ALL
  SELECT c.id FROM categories c
  JOIN descendants d ON c.parent_id = d.id
)
)sql";

// Name and type checks of create_category, before any database access.
Result<void> validate_new_category(const NewCategory& input);

// One reference column of the subtree set to `reassign_to` (NULL when none).
Result<void> reassign_category_refs(db::Connection& tx, std::string_view table, std::string_view column, int64_t id,
                                    std::optional<int64_t> reassign_to);
Result<int64_t> count_category_refs(db::Connection& conn, int64_t id, std::string_view table,
                                    std::string_view column);

// The commands. create_category and update_category check their input
// before they need the ledger; the others need it first.
Result<Category> create_category(db::LazyDatabase ledger, const NewCategory& input);
Result<Category> update_category(db::LazyDatabase ledger, int64_t id, const std::string& name);
Result<Category> set_category_tax_relevant(const db::Database& db, int64_t id, bool tax_relevant);
// Deactivates the subtree; "Category {} not found" when nothing changed.
Result<void> delete_category(const db::Database& db, int64_t id);
// The reassignment in one transaction.
Result<void> delete_category_with_reassign(const db::Database& db, int64_t id, std::optional<int64_t> reassign_to);
// Six counts; an id with no category gives six zeros.
Result<CategoryUsage> category_usage(const db::Database& db, int64_t id);

}  // namespace quillora::services::categories
