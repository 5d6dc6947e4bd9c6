/*
 * Checks the two answers LazyDatabase::use can give: a wrapper made by of runs the closure on the
 * ledger it was given and passes back the closure's value or error, while none returns the
 * database_not_open error and leaves the closure uncalled.
 */
#include "db/lazy_database.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::db {
namespace {

TEST(LazyDatabase, OfRunsTheClosureOnTheGivenLedger) {
  testing::TempDir dir;
  auto database = testing::open_test_database(dir / "lazy.db", std::nullopt, 0);
  ASSERT_TRUE(database);
  const LazyDatabase ledger = LazyDatabase::of(*database);
  auto seen = ledger.use([&](const Database& db) -> Result<const Database*> { return &db; });
  ASSERT_TRUE(seen.ok());
  // Comparing addresses shows that the closure received the same object and not a copy.
  EXPECT_EQ(*seen, database.get());
  auto failed = ledger.use([](const Database&) -> Result<int> { return AppError::validation("no"); });
  EXPECT_EQ(failed.error().display(), "Validation error: no");
}

TEST(LazyDatabase, NoneAnswersNotOpenWithoutRunning) {
  bool ran = false;
  auto r = LazyDatabase::none().use([&](const Database&) -> Result<void> {
    ran = true;
    return {};
  });
  EXPECT_FALSE(ran);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Not initialized: Database not open");
  EXPECT_EQ(database_not_open().display(), "Not initialized: Database not open");
}

}  // namespace
}  // namespace quillora::db
