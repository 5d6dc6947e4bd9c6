/*
 * Checks the map from colon-joined category path to row id that import code looks categories up
 * in. The fixture empties the categories table, a test inserts its own small tree, and paths()
 * runs the lookup on a connection of the test ledger. The tests compare whole maps, so an extra,
 * missing or renamed path fails as surely as a wrong id.
 */
#include "services/import/file_import/import_categories.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/access.h"
#include "support/ledger_fixture.h"

namespace quillora::services::file_import {
namespace {

class CategoryFullPathsTest : public testing::LedgerTest {
 protected:
  // The exact map comparisons need a table holding just the rows a test adds, so categories
  // present in the ledger at the start must go first.
  CategoryFullPathsTest() { exec("DELETE FROM categories"); }
  std::map<std::string, std::int64_t> paths(CategoryScope scope) {
    auto r = db::with_conn(db(), [&](db::Connection& c) { return category_full_paths(c, scope); });
    // A failed lookup is recorded here and then read as an empty map, so the test goes on without
    // touching a missing value.
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::map<std::string, std::int64_t>{};
  }
};

TEST_F(CategoryFullPathsTest, JoinsNamesFromTheRootAndKeepsInactiveOnesUnlessAskedNotTo) {
  const std::int64_t autos = add_category("Auto");
  const std::int64_t fuel = add_category("Fuel", autos);
  const std::int64_t premium = add_category("Premium", fuel);
  const std::int64_t old = add_category("Old", autos);
  const std::int64_t gone = add_category("Gone");
  // The outer spaces are deliberate: names are joined as stored, giving "Gone: Kept " and not
  // "Gone:Kept".
  const std::int64_t kept = add_category(" Kept ", gone);
  exec("UPDATE categories SET is_active = 0 WHERE id IN (?1, ?2)", {old, gone});

  EXPECT_EQ((std::map<std::string, std::int64_t>{{"Auto", autos},
                                                  {"Auto:Fuel", fuel},
                                                  {"Auto:Fuel:Premium", premium},
                                                  {"Auto:Old", old},
                                                  {"Gone", gone},
                                                  {"Gone: Kept ", kept}}),
            paths(CategoryScope::kAll));
  // An active child of an inactive parent still counts.
  EXPECT_EQ((std::map<std::string, std::int64_t>{{"Auto", autos},
                                                  {"Auto:Fuel", fuel},
                                                  {"Auto:Fuel:Premium", premium},
                                                  {"Gone: Kept ", kept}}),
            paths(CategoryScope::kActiveOnly));
}

TEST_F(CategoryFullPathsTest, AnEmptyLedgerHasNoPaths) {
  EXPECT_TRUE(paths(CategoryScope::kAll).empty());
}

}  // namespace
}  // namespace quillora::services::file_import
