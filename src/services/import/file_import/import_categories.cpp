/*
 * Reads the ledger's categories as full paths and makes the paths an import needs exist. The
 * public writers differ only in how they pair paths with types; they all end in
 * ensure_category_paths, which loads the categories into an in-memory tree inside one transaction
 * and walks each path from the top, reusing, reactivating or creating one segment at a time. The
 * tree is updated along with the table, so later paths of the same call see what earlier ones
 * changed. Tax flags are set by a separate pass that only looks up existing paths and creates
 * none, so it has to run after the categories exist.
 */
#include "services/import/file_import/import_categories.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/access.h"
#include "db/connection.h"
#include "platform/text.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::file_import {
namespace {

// The filter sits on the outer SELECT, not in the recursion, so the walk passes through inactive
// parents to reach their active children. Starting from rows without a parent also keeps it
// finite: categories whose parents form a loop are never entered.
constexpr std::string_view kFullPaths = R"sql(
WITH RECURSIVE paths(id, full_path, is_active) AS (
  SELECT id, name, is_active FROM categories WHERE parent_id IS NULL
  UNION ALL
  SELECT c.id, p.full_path || ':' || c.name, c.is_active
  FROM categories c JOIN paths p ON c.parent_id = p.id
)
SELECT id, full_path FROM paths WHERE ?1 = 0 OR is_active = 1)sql";

// Expects text that is already trimmed. The empty test has to come first, since front() on an
// empty view is undefined.
bool skipped_path(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '['; }

struct CategoryFacts {
  std::optional<std::int64_t> parent_id;
  std::string category_type;
  bool is_active = true;
};

// The ledger's categories as the path walk needs them, kept up to date with
// what the walk creates and reactivates.
class CategoryTree {
 public:
  // Fills an empty tree.
  static Result<void> load(db::Connection& conn, CategoryTree& tree) {
    const auto all = QTRY(category_full_paths(conn, CategoryScope::kAll));
    auto rows = QTRY(conn.query_map("SELECT id, parent_id, category_type, is_active FROM categories", {},
                                    [](const db::Row& r) {
                                      return std::pair<std::int64_t, CategoryFacts>(
                                          r.get<std::int64_t>("id"),
                                          {r.get<std::optional<std::int64_t>>("parent_id"),
                                           r.get<std::string>("category_type"), r.get<std::int64_t>("is_active") != 0});
                                    }));
    // The facts go in before the paths, because is_active() below reads them to choose the map;
    // with no facts loaded every category would count as active.
    for (auto& [id, facts] : rows) tree.facts_.insert_or_assign(id, std::move(facts));
    for (const auto& [path, id] : all) {
      std::string key = platform::to_lower(path);
      tree.key_of_.insert_or_assign(id, key);
      // Of two paths alike but for case, an active category wins.
      auto& slot = tree.is_active(id) ? tree.active_ : tree.inactive_;
      // Paths arrive in byte order, so among categories of equal standing the last one takes the
      // key: of active "Food" and "food", the key "food" leads to the second.
      slot.insert_or_assign(std::move(key), id);
    }
    return {};
  }

  std::optional<std::int64_t> active(const std::string& key) const { return find(active_, key); }
  std::optional<std::int64_t> inactive(const std::string& key) const { return find(inactive_, key); }
  const std::string& type_of(std::int64_t id) const { return facts_.at(id).category_type; }

  // Reactivates the category and every inactive category above it.
  Result<void> reactivate(db::Connection& conn, std::int64_t id) {
    // The climb goes on past active categories up to the root, since an inactive grandparent can
    // sit above an active parent. Each ancestor has an entry in `facts_`, because the ids come
    // from paths that reach a root.
    for (std::optional<std::int64_t> at = id; at; at = facts_.at(*at).parent_id) {
      CategoryFacts& facts = facts_.at(*at);
      if (facts.is_active) continue;
      QTRY(conn.execute("UPDATE categories SET is_active = 1 WHERE id = ?1", {*at}));
      facts.is_active = true;
      if (auto key = key_of_.find(*at); key != key_of_.end()) {
        // The key may belong to another inactive category that differs only in case, so the entry
        // is removed only when it points at this id.
        if (auto it = inactive_.find(key->second); it != inactive_.end() && it->second == *at) inactive_.erase(it);
        // emplace leaves an existing entry alone, so a category that was already active under this
        // key keeps it.
        active_.emplace(key->second, *at);
      }
    }
    return {};
  }

  // To be called right after the row is inserted. The new category is recorded as active, so the
  // next path sharing this prefix finds it and does not insert it again.
  void add(std::int64_t id, std::optional<std::int64_t> parent, std::string type, const std::string& key) {
    facts_.insert_or_assign(id, CategoryFacts{parent, std::move(type), true});
    key_of_.insert_or_assign(id, key);
    active_.insert_or_assign(key, id);
  }

 private:
  // An id without facts counts as active.
  bool is_active(std::int64_t id) const {
    auto it = facts_.find(id);
    return it == facts_.end() || it->second.is_active;
  }
  static std::optional<std::int64_t> find(const std::unordered_map<std::string, std::int64_t>& m,
                                          const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }

  std::unordered_map<std::int64_t, CategoryFacts> facts_;
  // The way back from id to key, which reactivate() needs to move an ancestor between the two maps
  // when it knows just the id.
  std::unordered_map<std::int64_t, std::string> key_of_;
  std::unordered_map<std::string, std::int64_t> active_;
  std::unordered_map<std::string, std::int64_t> inactive_;
};

// The deepest category of one trimmed path, creating and reactivating what
// the walk needs; none when the path has no segment.
Result<std::optional<std::int64_t>> resolve_path(db::Connection& conn, CategoryTree& tree,
                                                 const CategoryTypeIndex& hints, std::string_view trimmed,
                                                 const std::optional<std::string>& pair_type) {
  // Doubles as the answer: after each segment it holds the category of the prefix so far, under
  // which the next missing one is created.
  std::optional<std::int64_t> parent;
  std::string prefix;
  for (std::string_view raw : import_text::collect_split_parts(trimmed, ':')) {
    const std::string_view segment = platform::trim_white_space(raw);
    // Blank segments vanish, so "Food: :Lunch" walks the prefixes "Food" and "Food:Lunch", the
    // same as "Food:Lunch" would.
    if (segment.empty()) continue;
    if (!prefix.empty()) prefix += ':';
    prefix += segment;
    const std::string key = platform::to_lower(prefix);
    // Active categories are asked first, so an inactive one with the same key stays untouched
    // while an active one can serve.
    if (auto id = tree.active(key)) {
      parent = id;
      continue;
    }
    if (auto id = tree.inactive(key)) {
      QTRY(tree.reactivate(conn, *id));
      parent = id;
      continue;
    }
    std::string type;
    // The type is chosen anew for each missing prefix, and the pair's type applies to missing
    // parents too. For "Job:Bonus" with type "income", no hint for "job" and neither category
    // present, both are created as "income".
    if (auto hint = hints.find(key); hint != hints.end()) {
      type = hint->second;
    } else if (pair_type) {
      type = *pair_type;
    } else if (parent) {
      type = tree.type_of(*parent);
    } else {
      type = "expense";
    }
    // The name is stored in the case the file used; only the lookup key is lower-cased.
    QTRY(conn.execute("INSERT INTO categories (name, parent_id, category_type, tax_relevant) VALUES (?1, ?2, ?3, 0)",
                      {std::string(segment), parent, type}));
    // Must be read before any other insert on this connection, which would replace the value.
    const std::int64_t id = conn.last_insert_rowid();
    tree.add(id, parent, std::move(type), key);
    parent = id;
  }
  return parent;
}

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

std::string category_path_key(std::string_view path) { return platform::to_lower(platform::trim_white_space(path)); }

CategoryTypeIndex category_type_index(const std::vector<QifCategoryDef>& definitions) {
  CategoryTypeIndex index;
  for (const QifCategoryDef& def : definitions) {
    // A definition without a type is passed over, so it does not erase a type given earlier for
    // the same key.
    if (def.category_type) index.insert_or_assign(category_path_key(def.path), *def.category_type);
  }
  return index;
}

CategoryTypeIndex category_type_index(const std::vector<CategoryPathPair>& pairs) {
  CategoryTypeIndex index;
  for (const auto& [path, type] : pairs) {
    if (type) index.insert_or_assign(category_path_key(path), *type);
  }
  return index;
}

std::vector<CategoryPathPair> attach_category_types(const std::vector<std::string>& paths,
                                                    const CategoryTypeIndex& index) {
  std::vector<CategoryPathPair> pairs;
  pairs.reserve(paths.size());
  for (const std::string& path : paths) {
    auto it = index.find(category_path_key(path));
    // The lookup uses the normalised key while the pair keeps the path as sent, because the ids
    // are later answered under that exact spelling.
    pairs.emplace_back(path, it == index.end() ? std::nullopt : std::optional<std::string>(it->second));
  }
  return pairs;
}

Result<CategoryIdsByPath> ensure_category_paths(const db::Database& db, const CategoryTypeIndex& hints,
                                                const std::vector<CategoryPathPair>& pairs) {
  return db::with_transaction(db, [&](db::Connection& conn) -> Result<CategoryIdsByPath> {
    // The tree lives inside the transaction callback, so a failed call leaves no cached state that
    // disagrees with the table.
    CategoryTree tree;
    QTRY(CategoryTree::load(conn, tree));
    CategoryTypeIndex all_hints = hints;
    // The pairs' types override the given hints, and all are gathered before the first path is
    // walked. So if "Job:Bonus" is listed before "Job", the parent is still created with the type
    // "Job" asks for.
    for (auto& [key, type] : category_type_index(pairs)) all_hints.insert_or_assign(key, std::move(type));
    CategoryIdsByPath ids;
    for (const auto& [path, type] : pairs) {
      const std::string_view trimmed = platform::trim_white_space(path);
      if (skipped_path(trimmed)) continue;
      // A path such as ":" has no segment, yields no id and gets no entry. Two spellings of one
      // path get an entry each with the same id.
      if (auto id = QTRY(resolve_path(conn, tree, all_hints, trimmed, type))) ids.insert_or_assign(path, *id);
    }
    return ids;
  });
}

Result<std::int64_t> flag_tax_relevant_categories(const db::Database& db, const std::vector<std::string>& paths) {
  return db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    std::unordered_map<std::string, std::int64_t> by_key;
    for (const auto& [path, id] : QTRY(category_full_paths(conn, CategoryScope::kAll))) {
      by_key.insert_or_assign(platform::to_lower(path), id);
    }
    std::int64_t changed = 0;
    for (const std::string& path : paths) {
      const std::string_view trimmed = platform::trim_white_space(path);
      if (skipped_path(trimmed)) continue;
      auto it = by_key.find(platform::to_lower(trimmed));
      if (it == by_key.end()) continue;
      // The condition on the old flag makes the row count the number of real changes: "Food"
      // followed by "food " adds 1, then 0.
      changed += QTRY(conn.execute("UPDATE categories SET tax_relevant = 1 WHERE id = ?1 AND tax_relevant = 0",
                                   {it->second}));
    }
    return changed;
  });
}

Result<CategoryIdsByPath> merge_import_category_paths(const db::Database& db, const std::vector<std::string>& paths,
                                                      const std::vector<QifCategoryDef>& categories) {
  const CategoryTypeIndex hints = category_type_index(categories);
  return ensure_category_paths(db, hints, attach_category_types(paths, hints));
}

Result<CategoryIdsByPath> create_import_categories(const db::Database& db, const std::vector<std::string>& paths,
                                                   const std::optional<std::vector<QifCategoryDef>>& categories) {
  // A named empty list lets the conditional below yield a reference either way, so the definitions
  // are not copied.
  static const std::vector<QifCategoryDef> kNone;
  return merge_import_category_paths(db, paths, categories ? *categories : kNone);
}

Result<CategoryIdsByPath> create_import_category_list(const db::Database& db,
                                                      const std::vector<QifCategoryDef>& categories) {
  std::vector<CategoryPathPair> pairs;
  pairs.reserve(categories.size());
  for (const QifCategoryDef& def : categories) pairs.emplace_back(def.path, def.category_type);
  // No separate hints are needed, as ensure_category_paths derives them from the pairs' own types.
  return ensure_category_paths(db, {}, pairs);
}

Result<std::int64_t> apply_import_category_tax_flags(const db::Database& db, const std::vector<std::string>& paths) {
  return flag_tax_relevant_categories(db, paths);
}

}  // namespace quillora::services::file_import
