/*
 * Reads categories from the database together with their colon-joined paths. One recursive
 * statement builds the tree; the single-row and list reads each append a filter to it and share
 * one row mapper. The two command functions open a log span, obtain a connection through the state
 * and run the matching query on it.
 */
#include "services/categories/category.h"

#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::services::categories {
namespace {

// Starts at the rows without a parent and adds one level per step, so Food with a child Groceries
// gives Food, then Food:Groceries. Rows in a parent cycle are never reached from such a root, so
// they are left out and cannot make the recursion endless.
constexpr std::string_view kTree = R"sql(
WITH RECURSIVE cat_paths(id, name, parent_id, category_type, category_group, icon, color,
                         tax_relevant, is_active, full_path) AS (
  SELECT id, name, parent_id, category_type, category_group, icon, color,
         tax_relevant, is_active, name
  FROM categories WHERE parent_id IS NULL
  UNION ALL
  SELECT c.id, c.name, c.parent_id, c.category_type, c.category_group, c.icon, c.color,
         c.tax_relevant, c.is_active, cp.full_path || ':' || c.name
  FROM categories c
  JOIN cat_paths cp ON c.parent_id = cp.id
)
SELECT * FROM cat_paths)sql";

const std::string kSelectCategory = std::string(kTree) + " WHERE id = ?1";
// The filter runs after the walk, so an active category under an inactive parent is still listed
// with its whole path.
const std::string kSelectCategories = std::string(kTree) + " WHERE is_active = 1 ORDER BY category_group, full_path";

}  // namespace

const std::string_view kCategoryTreeSql = kTree;

// Columns are read by name, so a new field needs its column in both inner SELECTs and in the
// cat_paths list.
Result<Category> map_category_row(const db::Row& row) {
  Category c;
  c.id = row.get<int64_t>("id");
  c.name = row.get<std::string>("name");
  c.parent_id = row.get<std::optional<int64_t>>("parent_id");
  c.category_type = row.get<std::string>("category_type");
  c.category_group = row.get<std::optional<std::string>>("category_group");
  c.icon = row.get<std::optional<std::string>>("icon");
  c.color = row.get<std::optional<std::string>>("color");
  c.tax_relevant = row.get<bool>("tax_relevant");
  c.is_active = row.get<bool>("is_active");
  c.full_path = row.get<std::string>("full_path");
  return c;
}

Result<Category> query_category(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectCategory, {id}, map_category_row));
  if (!found) return AppError::not_found(fmt::format("Category {} not found", id));
  return std::move(*found);
}

Result<std::vector<Category>> query_categories(db::Connection& conn) {
  return conn.query_map(kSelectCategories, {}, map_category_row);
}

Result<Category> get_category(state::AppState& state, int64_t id) {
  logging::Span span("get_category", kLogTarget);
  return state::with_db(state, [&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return query_category(conn, id); });
  });
}

Result<std::vector<Category>> list_categories(state::AppState& state) {
  logging::Span span("list_categories", kLogTarget);
  return state::with_db(state, [](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) { return query_categories(conn); });
  });
}

}  // namespace quillora::services::categories
