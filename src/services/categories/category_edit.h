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

#include "error/result.h"
#include "services/categories/category.h"

namespace quillora::services::categories {

struct NewCategory {
  std::string name;  // trimmed before use
  std::optional<int64_t> parent_id;
  std::string category_type;  // "expense", "income" or "transfer", exactly
  std::optional<std::string> category_group;
  std::optional<std::string> color;
  std::optional<bool> tax_relevant;  // absent = false
};

// Rows that point into a subtree, per referring column.
struct CategoryUsage {
  int64_t transactions = 0;
  int64_t splits = 0;
  int64_t recurring_bills = 0;
  int64_t payee_rules = 0;
  int64_t budgets = 0;
  int64_t loans = 0;

  bool operator==(const CategoryUsage&) const = default;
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

Result<int64_t> insert_category(const db::Database& db, const NewCategory& input);
Result<void> rename_category(const db::Database& db, std::string_view trimmed_name, int64_t id);
Result<void> write_category_tax_relevant(const db::Database& db, bool tax_relevant, int64_t id);
Result<void> deactivate_category_subtree(const db::Database& db, int64_t id);
Result<void> delete_category_with_reassign_tx(const db::Database& db, int64_t id, std::optional<int64_t> reassign_to);
// One reference column of the subtree set to `reassign_to` (NULL when none).
Result<void> reassign_category_refs(db::Connection& tx, std::string_view table, std::string_view column, int64_t id,
                                    std::optional<int64_t> reassign_to);
Result<int64_t> count_category_refs(db::Connection& conn, int64_t id, std::string_view table,
                                    std::string_view column);
// Six counts; an id with no category gives six zeros.
Result<CategoryUsage> query_category_usage(const db::Database& db, int64_t id);

// The command bodies.
Result<Category> create_category(state::AppState& state, const NewCategory& input);
Result<Category> update_category(state::AppState& state, int64_t id, std::string_view name);
Result<Category> set_category_tax_relevant(state::AppState& state, int64_t id, bool tax_relevant);
Result<void> delete_category(state::AppState& state, int64_t id);
Result<void> delete_category_with_reassign(state::AppState& state, int64_t id, std::optional<int64_t> reassign_to);
Result<CategoryUsage> category_usage(state::AppState& state, int64_t id);

}  // namespace quillora::services::categories
