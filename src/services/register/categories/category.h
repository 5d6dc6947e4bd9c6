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

namespace quillora::services::categories {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::categories";

struct Category {
  static constexpr const char* kRecordName = "Category";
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
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("parentId", parent_id);
    v.required("categoryType", category_type);
    v.required("categoryGroup", category_group);
    v.required("icon", icon);
    v.required("color", color);
    v.required("taxRelevant", tax_relevant);
    v.required("isActive", is_active);
    v.required("fullPath", full_path);
  }
};

// The tree query: every category, active or not, with its full path. Each
// read appends its own clause.
extern const std::string_view kCategoryTreeSql;

// Any category, active or not; "Not found: Category {id} not found".
Result<Category> query_category(db::Connection& conn, int64_t id);
// The active categories by category_group (null first), then full_path,
// both byte-wise.
Result<std::vector<Category>> query_categories(db::Connection& conn);

// The commands get_category and list_categories, on a reader connection.
Result<Category> get_category(const db::Database& db, int64_t id);
Result<std::vector<Category>> list_categories(const db::Database& db);

}  // namespace quillora::services::categories
