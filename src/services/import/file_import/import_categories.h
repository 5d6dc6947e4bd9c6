// The ledger's categories by full path ("Parent:Child"), as the import
// previews compare a file's categories with them, and the writers that make
// a file's categories exist and carry its tax marks before its rows import.
//
// A path's segments are separated by ":". A path key is the whole path
// trimmed of white space and lower-cased (full Unicode lower case); a prefix
// key is the trimmed, non-empty segments so far joined by ":" and
// lower-cased. Paths that are blank or begin with "[" (a QIF account name)
// are skipped by every writer here and are absent from their answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/result.h"
#include "services/import/file_import/import_qif.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::file_import {

enum class CategoryScope {
  kAll,         // inactive categories too, as category creation resolves paths
  kActiveOnly,  // what the previews compare with: an inactive category counts as absent
};

// Every category reachable from a top-level one, by its full path: the names
// from the root down joined by ":", as stored (no trimming, case kept). A
// category whose parent chain never reaches a root is left out; of two
// categories with the same path the one read last is kept. kActiveOnly looks
// at each category's own flag, so an active child of an inactive parent is
// listed.
Result<std::map<std::string, std::int64_t>> category_full_paths(db::Connection& conn,
                                                                CategoryScope scope = CategoryScope::kAll);

// Path key -> category type text.
using CategoryTypeIndex = std::map<std::string, std::string>;
// A path to make exist, with the type it asks for when it creates one.
using CategoryPathPair = std::pair<std::string, std::optional<std::string>>;
// Each requested path exactly as sent -> the id of its deepest category.
using CategoryIdsByPath = std::map<std::string, std::int64_t>;

// The path key of a path: trimmed, then lower-cased.
std::string category_path_key(std::string_view path);

// The types of the definitions that carry one, by path key; a later
// definition replaces an earlier one with the same key.
CategoryTypeIndex category_type_index(const std::vector<QifCategoryDef>& definitions);
// The same over pairs.
CategoryTypeIndex category_type_index(const std::vector<CategoryPathPair>& pairs);

// Each path, unchanged, with the type the index holds under its path key.
std::vector<CategoryPathPair> attach_category_types(const std::vector<std::string>& paths,
                                                    const CategoryTypeIndex& index);

// In one write transaction, walks each pair's trimmed segments from the top
// and resolves each prefix key against the active categories (and those
// created earlier in the call). A prefix that matches only an inactive
// category reactivates it and its inactive ancestors and resolves to it, so
// a deleted category comes back rather than being hidden or doubled. A
// missing prefix is created (tax flag 0) under the one above it, typed by
// the hint under its prefix key (the given hints plus the pairs' own types),
// else the pair's type, else its parent's type, else "expense". A type the
// table refuses fails the call and nothing stays written.
Result<CategoryIdsByPath> ensure_category_paths(const db::Database& db, const CategoryTypeIndex& hints,
                                                const std::vector<CategoryPathPair>& pairs);

// In one write transaction, sets the tax flag of every category whose full
// path equals a trimmed path ignoring case (segments are not trimmed one by
// one). Answers how many flags went from 0 to 1; unknown paths add nothing.
Result<std::int64_t> flag_tax_relevant_categories(const db::Database& db, const std::vector<std::string>& paths);

// ensure_category_paths with the definitions' types as hints and each path
// paired with the type under its own path key.
Result<CategoryIdsByPath> merge_import_category_paths(const db::Database& db, const std::vector<std::string>& paths,
                                                      const std::vector<QifCategoryDef>& categories);

// ---- Commands ----

// The categories the preview found unmapped, typed by the file's definitions
// (none = no definition names any path).
Result<CategoryIdsByPath> create_import_categories(const db::Database& db, const std::vector<std::string>& paths,
                                                   const std::optional<std::vector<QifCategoryDef>>& categories);

// Every category of a file that holds only definitions, each with its own type.
Result<CategoryIdsByPath> create_import_category_list(const db::Database& db,
                                                      const std::vector<QifCategoryDef>& categories);

// flag_tax_relevant_categories.
Result<std::int64_t> apply_import_category_tax_flags(const db::Database& db, const std::vector<std::string>& paths);

}  // namespace quillora::services::file_import
