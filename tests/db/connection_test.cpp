// The prepared-statement cache of a connection: reuse by text, least recently
// used eviction, and statements on loan surviving eviction.
#include "db/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "support/temp_dir.h"

namespace quillora::db {
namespace {

using quillora::testing::TempDir;

// A numbered text, distinct per n, answering n.
std::string text(int n) { return "SELECT " + std::to_string(n); }

// The tests look at the cache from outside, through SQLite's own list of live statements, so they
// need no access to its internals.
class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir_ / "cache.db", kWriterOpenFlags);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    conn_ = std::make_unique<Connection>(std::move(opened).value());
  }

  // The engine's statements of this connection whose text is `sql`: what the
  // cache holds, plus any on loan.
  std::vector<sqlite3_stmt*> statements_of(const std::string& sql) const {
    // Passing null starts the walk over the connection's statements, and passing a statement gives
    // the one after it.
    std::vector<sqlite3_stmt*> out;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn_->raw(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(conn_->raw(), s)) {
      if (sql == sqlite3_sql(s)) out.push_back(s);
    }
    return out;
  }
  // Exactly one is required: none means the text was evicted, two mean a second copy is on loan.
  bool kept(int n) const { return statements_of(text(n)).size() == 1; }

  // The statement is prepared, read and given back within the call, so each call counts as one use
  // of its text. The numbered texts answer 0 or more, which keeps -1 free for failure.
  int64_t answer(const std::string& sql) {
    auto r = conn_->query_row(sql, {}, [](const Row& row) { return row.get<int64_t>(0); });
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : -1;
  }

  // Declared before the connection, so the connection is closed before the directory object goes.
  TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(StatementCacheTest, SameTextReusesTheSameStatement) {
  EXPECT_EQ(answer(text(1)), 1);
  const auto first = statements_of(text(1));
  ASSERT_EQ(first.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answer(text(1)), 1);
  // Compares the pointers, so finalising and preparing the text again between calls would normally
  // show.
  EXPECT_EQ(statements_of(text(1)), first);
}

TEST_F(StatementCacheTest, ReusedStatementComesResetWithBindingsCleared) {
  const std::string sql = "SELECT ?1";
  {
    Statement st = conn_->prepare(sql).value();
    ASSERT_TRUE(st.bind({int64_t{7}}).ok());
    ASSERT_TRUE(st.step().value());  // given back mid-walk
  }
  Statement again = conn_->prepare(sql).value();
  ASSERT_TRUE(again.step().value());
  // An unbound parameter reads as NULL. Had the 7 survived, or the walk not been reset, this would
  // differ.
  EXPECT_TRUE(again.row().get<std::optional<int64_t>>(0) == std::nullopt);
}

TEST_F(StatementCacheTest, EvictsTheLeastRecentlyPreparedText) {
  const int cap = static_cast<int>(kStatementCacheCapacity);
  for (int n = 0; n < cap; ++n) answer(text(n));
  for (int n = 0; n < cap; ++n) EXPECT_TRUE(kept(n)) << n;

  // Using 0 again moves it to the recent end, so the two new texts push out 1 and then 2.
  answer(text(0));  // 0 is now the most recent; 1 the least
  answer(text(cap));
  EXPECT_TRUE(kept(0));
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(cap));

  answer(text(cap + 1));
  EXPECT_FALSE(kept(2));
  for (int n : {0, 3, cap - 1, cap, cap + 1}) EXPECT_TRUE(kept(n)) << n;
}

TEST_F(StatementCacheTest, EvictedTextPreparesAgainTransparently) {
  const int cap = static_cast<int>(kStatementCacheCapacity);
  // One text more than the cache holds, so exactly the first, 0, is pushed out.
  for (int n = 0; n <= cap; ++n) answer(text(n));
  ASSERT_FALSE(kept(0));
  EXPECT_EQ(answer(text(0)), 0);
  EXPECT_TRUE(kept(0));
  EXPECT_FALSE(kept(1));  // made room for 0 again
}

TEST_F(StatementCacheTest, StatementOnLoanOutlivesItsEviction) {
  const int cap = static_cast<int>(kStatementCacheCapacity);
  // Three rows from one statement, so its position in the walk has to survive while it is away
  // from the cache.
  auto held = conn_->prepare(
      "WITH RECURSIVE s(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM s WHERE value < 3) SELECT value FROM s");
  ASSERT_TRUE(held.ok()) << held.error().display();
  Statement st = std::move(held).value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.row().get<int64_t>(0), 1);

  for (int n = 0; n < 2 * cap; ++n) answer(text(n));  // the held text is the oldest many times over
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.row().get<int64_t>(0), 2);
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.row().get<int64_t>(0), 3);
  EXPECT_FALSE(st.step().value());
}

TEST_F(StatementCacheTest, SameTextOnLoanTwiceGetsTwoStatements) {
  Statement outer = conn_->prepare(text(5)).value();
  {
    // Sharing one statement would let the inner loan move the outer one's position, so a second is
    // prepared.
    Statement inner = conn_->prepare(text(5)).value();
    EXPECT_EQ(statements_of(text(5)).size(), 2u);
    ASSERT_TRUE(inner.step().value());
    EXPECT_EQ(inner.row().get<int64_t>(0), 5);
  }
  ASSERT_TRUE(outer.step().value());
  EXPECT_EQ(outer.row().get<int64_t>(0), 5);
}

TEST_F(StatementCacheTest, FailedPrepareLeavesTheCacheWorking) {
  auto bad = conn_->prepare("SELECT FROM nowhere");
  ASSERT_FALSE(bad.ok());
  // Blank text compiles without an SQLite error but yields no statement, so it needs an error of
  // its own.
  auto empty = conn_->prepare("  ");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().display(), "Database error: SQL contains no statement");
  EXPECT_EQ(answer(text(9)), 9);
}

}  // namespace
}  // namespace quillora::db
