/*
 * Walks the category tree from its roots downward in one recursive query and folds the resulting
 * rows into a map sorted by path.
 */
#include "services/import_qif/import_categories.h"

#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace quillora::services::import_qif {
namespace {

// The is_active test stands outside the recursion, so an inactive parent is still walked and its
// active child gets its full path. ?1 = 0 switches the test off.
constexpr std::string_view kFullPaths = R"sql(
WITH RECURSIVE paths(id, full_path, is_active) AS (
  SELECT id, name, is_active FROM categories WHERE parent_id IS NULL
  UNION ALL
  SELECT c.id, p.full_path || ':' || c.name, c.is_active
  FROM categories c JOIN paths p ON c.parent_id = p.id
)
SELECT id, full_path FROM paths WHERE ?1 = 0 OR is_active = 1)sql";

}  // namespace

Result<std::map<std::string, std::int64_t>> category_full_paths(db::Connection& conn, CategoryScope scope) {
  const std::int64_t active_only = scope == CategoryScope::kActiveOnly ? 1 : 0;
  auto rows = QTRY(conn.query_map(kFullPaths, {active_only}, [](const db::Row& r) {
    return std::pair<std::string, std::int64_t>(r.get<std::string>("full_path"), r.get<std::int64_t>("id"));
  }));
  std::map<std::string, std::int64_t> paths;
  for (auto& [path, id] : rows) paths.insert_or_assign(std::move(path), id);
  return paths;
}

}  // namespace quillora::services::import_qif
