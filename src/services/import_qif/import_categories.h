// The ledger's categories by full path ("Parent:Child"), as the import
// previews compare a file's categories with them and as category creation
// resolves paths.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::import_qif {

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

}  // namespace quillora::services::import_qif
