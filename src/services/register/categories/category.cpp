/*
 * Computes each category's full path at read time by walking the tree from its roots down; the
 * query_ functions run on a connection the caller holds, and get_category and list_categories
 * borrow one for them.
 */
#include "services/register/categories/category.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/row_record.h"

namespace quillora::services::categories {
namespace {

// A child's path extends its parent's, so Food with a child Fruit gives "Food:Fruit". A row whose
// parent chain never reaches a null parent_id is not produced.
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
// The filter applies after the walk, so an active child keeps its full path and stays listed even
// under an inactive parent.
const std::string kSelectCategories = std::string(kTree) + " WHERE is_active = 1 ORDER BY category_group, full_path";

}  // namespace

// Constant-initialised, so static strings in other files can build on it during start-up.
const std::string_view kCategoryTreeSql = kTree;

Result<Category> query_category(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectCategory, {id}, db::RecordReader<Category>()));
  if (!found) return AppError::not_found(fmt::format("Category {} not found", id));
  return std::move(*found);
}

Result<std::vector<Category>> query_categories(db::Connection& conn) {
  return conn.query_map(kSelectCategories, {}, db::RecordReader<Category>());
}

Result<Category> get_category(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_category(conn, id); });
}

Result<std::vector<Category>> list_categories(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) { return query_categories(conn); });
}

}  // namespace quillora::services::categories
