// The Category record and the category reads.
//
// Categories form a tree of any depth. A category's name is stored alone;
// its full path (the names from the top down, joined by ':' with nothing
// escaped) is computed by a recursive query on every read and never stored.
// Categories are never removed: deleting one deactivates its subtree, so
// every reference stays valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/result.h"

namespace quillora::db {
class Database;
}
namespace quillora::state {
class AppState;
}

namespace quillora::services::categories {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::categories";

struct Category {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> parent_id;
  std::string category_type;  // "expense", "income" or "transfer"
  std::optional<std::string> category_group;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  bool tax_relevant = false;
  bool is_active = true;
  std::string full_path;

  bool operator==(const Category&) const = default;
};

// The tree query: every category, active or not, with its full path. Each
// read appends its own clause.
extern const std::string_view kCategoryTreeSql;

Result<Category> map_category_row(const db::Row& row);
// Any category, active or not; "Not found: Category {id} not found".
Result<Category> query_category(db::Connection& conn, int64_t id);
// The active categories by category_group (null first), then full_path,
// both byte-wise.
Result<std::vector<Category>> query_categories(db::Connection& conn);

// The command bodies, on a reader connection.
Result<Category> get_category(state::AppState& state, int64_t id);
Result<std::vector<Category>> list_categories(state::AppState& state);

}  // namespace quillora::services::categories
