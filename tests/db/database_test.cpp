/*
 * Exercises the database layer on real files in temporary directories: keys and the file header,
 * the choice and locking of connections, transactions, copying, cache warming and the reading of
 * rows. Most tests open a ledger through the shared fixture and reach it through a closure handed
 * a connection, with reads going to a rotating pool and writes to the single writer. Errors come
 * back as values, while an exception thrown in a closure marks its connection as unusable. Several
 * expectations depend on the pool having three readers.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "db/access.h"
#include "state/app_state.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::db {
namespace {

using quillora::testing::open_test_database;
using quillora::testing::TempDir;
using quillora::testing::test_key;

// Reads at most n bytes. The string is cut to what was really read, so a short or missing file
// gives a shorter or empty result and not padding zeros.
std::string first_bytes(const std::filesystem::path& p, size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// The query must return one integer in its first column. It runs on a reader, so it sees only what
// the writer has committed.
Result<int64_t> count_rows(const Database& db, const char* table_sql) {
  return with_conn(db, [&](Connection& c) {
    return c.query_row(table_sql, {}, [](const Row& r) { return r.get<int64_t>(0); });
  });
}

// The NOT NULL and UNIQUE rules on `name` are used by the tests: a null name makes an insert fail,
// and inserted names must differ. A failed assertion leaves only this helper, not the calling
// test.
void make_table(const Database& db) {
  auto r = with_conn_mut(db, [](Connection& c) {
    return c.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, n REAL);");
  });
  ASSERT_TRUE(r.ok()) << r.error().display();
}

TEST(DatabaseKeying, RawKeyedFileOpensOnlyWithItsKey) {
  TempDir dir;
  const auto path = dir / "ledger.db";
  {
    auto db = open_test_database(path, test_key(1));
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->has_file_key());
    make_table(*db);
    auto ins = with_conn_mut(*db, [](Connection& c) { return c.execute("INSERT INTO t (name) VALUES (?1)", {"a"}); });
    ASSERT_TRUE(ins.ok()) << ins.error().display();
  }
  // Sixteen bytes is the length of the header that starts a plain SQLite file; an encrypted one
  // must not show it.
  EXPECT_NE(std::string(kPlaintextHeader), first_bytes(path, 16));

  // Opening succeeds without the key because SQLite does not read the content yet. The refusal
  // comes with the first query.
  auto unkeyed = Connection::open(path, kReaderOpenFlags);
  ASSERT_TRUE(unkeyed.ok());
  auto denied = unkeyed->query_row("SELECT count(*) FROM sqlite_master", {}, [](const Row& r) { return r.get<int64_t>(0); });
  ASSERT_FALSE(denied.ok());
  // The low byte is the primary result code; the mask drops any extended part.
  EXPECT_EQ(SQLITE_NOTADB, denied.error().code() & 0xff);

  // Seed 1 made the file and seed 2 is the wrong key. Applying either one succeeds, since a key is
  // tested only when a page is read, so the query decides.
  for (unsigned char seed : {1, 2}) {
    auto key = test_key(seed);
    auto c = Connection::open(path, kReaderOpenFlags);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(apply_key(*c, key).ok());
    auto n = c->query_row("SELECT count(*) FROM t", {}, [](const Row& r) { return r.get<int64_t>(0); });
    EXPECT_EQ(seed == 1, n.ok()) << "seed " << int(seed);
    if (n.ok()) {
      EXPECT_EQ(1, *n);
    }
  }
}

TEST(DatabaseKeying, PlaintextFileKeepsTheHeaderAndHasNoKey) {
  TempDir dir;
  const auto path = dir / "plain.db";
  auto db = open_test_database(path);
  ASSERT_TRUE(db);
  make_table(*db);
  EXPECT_FALSE(db->has_file_key());
  EXPECT_EQ(std::string(kPlaintextHeader), first_bytes(path, 16));
}

TEST(DatabaseKeying, HexKeyIsLowerCaseHighNibbleFirst) {
  FileKey key;
  // Byte 0 fills characters 0 and 1 and byte 31 fills 62 and 63, giving 64 in all. The value 0x0F
  // shows that a leading zero is kept.
  key.bytes()[0] = 0xAB;
  key.bytes()[31] = 0x0F;
  const std::string hex = hex_key(key);
  ASSERT_EQ(64u, hex.size());
  EXPECT_EQ("ab", hex.substr(0, 2));
  EXPECT_EQ("0f", hex.substr(62));
}

TEST(DatabaseKeying, EngineVersionsAreTheBundledOnes) {
  TempDir dir;
  auto db = open_test_database(dir / "v.db", test_key(3));
  ASSERT_TRUE(db);
  // QTRY leaves the closure with the error if a query fails, so the pair is built only from two
  // good answers.
  auto versions = with_conn(*db, [](Connection& c) -> Result<std::pair<std::string, std::string>> {
    std::string cipher = QTRY(c.query_row("PRAGMA cipher_version", {}, [](const Row& r) { return r.get<std::string>(0); }));
    std::string lite = QTRY(c.query_row("SELECT sqlite_version()", {}, [](const Row& r) { return r.get<std::string>(0); }));
    return std::pair{cipher, lite};
  });
  ASSERT_TRUE(versions.ok()) << versions.error().display();
  EXPECT_EQ("4.", versions->first.substr(0, 2));
  int major = 0, minor = 0;
  ASSERT_EQ(2, std::sscanf(versions->second.c_str(), "%d.%d", &major, &minor));
  EXPECT_TRUE(major > 3 || (major == 3 && minor >= 45)) << versions->second;
}

TEST(PathToString, ReplacesInvalidUtf8) {
  EXPECT_EQ("/a/\xC3\xA9.db", path_to_string("/a/\xC3\xA9.db"));
  // The literal is split before the "b" because it is a hex digit and would otherwise become part
  // of the escape.
  EXPECT_EQ("/a/\xEF\xBF\xBD" "b", path_to_string("/a/\xFF" "b"));
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", path_to_string("\xC0\xAF"));  // overlong "/"
  // One U+FFFD per bad byte, also for a sequence cut short or a surrogate.
  EXPECT_EQ("/\xEF\xBF\xBD\xEF\xBF\xBD" "a", path_to_string("/\xE2\x82" "a"));
  // These three bytes would encode U+D800, a surrogate, which UTF-8 does not allow, so each is
  // replaced.
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", path_to_string("\xED\xA0\x80"));
  // The first four bytes are U+10FFFF, the highest code point, and pass unchanged. The
  // continuation byte after them belongs to nothing and is replaced.
  EXPECT_EQ("\xF4\x8F\xBF\xBF\xEF\xBF\xBD", path_to_string("\xF4\x8F\xBF\xBF\x80"));
}

TEST(ConnectionAccess, ReadersAreChosenRoundRobinAndTheWriterServesAnEmptyPool) {
  TempDir dir;
  auto db = open_test_database(dir / "rr.db");
  ASSERT_TRUE(db);
  std::vector<const Connection*> seen;
  // Seven calls over three readers go round twice and once more, as in A B C A B C A, so each from
  // the fourth on must equal the one three places before.
  for (int i = 0; i < 7; ++i) {
    auto r = with_conn(*db, [&](Connection& c) -> Result<void> {
      seen.push_back(&c);
      return {};
    });
    ASSERT_TRUE(r.ok());
  }
  EXPECT_EQ(3u, std::set<const Connection*>(seen.begin(), seen.end()).size());
  for (size_t i = 3; i < seen.size(); ++i) EXPECT_EQ(seen[i - 3], seen[i]);
  const Connection* writer = nullptr;
  (void)with_conn_mut(*db, [&](Connection& c) -> Result<void> { writer = &c; return {}; });
  EXPECT_EQ(0u, std::count(seen.begin(), seen.end(), writer));

  // With a pool size of 0 there is no reader to pick, so reads and writes must arrive at the same
  // connection.
  auto empty_pool = open_test_database(dir / "mig.db", std::nullopt, 0);
  const Connection* a = nullptr;
  const Connection* b = nullptr;
  (void)with_conn(*empty_pool, [&](Connection& c) -> Result<void> { a = &c; return {}; });
  (void)with_conn_mut(*empty_pool, [&](Connection& c) -> Result<void> { b = &c; return {}; });
  EXPECT_EQ(a, b);
}

TEST(ConnectionAccess, AFailingStatementRollsTheWholeTransactionBack) {
  TempDir dir;
  auto db = open_test_database(dir / "tx.db");
  ASSERT_TRUE(db);
  make_table(*db);
  // The first insert is valid and the second breaks NOT NULL, so a count of 0 afterwards proves
  // that the good row was undone as well.
  auto r = with_transaction(*db, [](Connection& c) -> Result<void> {
    QTRY(c.execute("INSERT INTO t (name) VALUES (?1)", {"first"}));
    QTRY(c.execute("INSERT INTO t (name) VALUES (?1)", {nullptr}));  // NOT NULL
    return {};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error::ErrorKind::kDatabase, r.error().kind());
  EXPECT_EQ(0, count_rows(*db, "SELECT count(*) FROM t").value());
  // Autocommit being on again shows that the rollback ended the transaction and the writer can
  // start another.
  auto autocommit = with_conn_mut(*db, [](Connection& c) -> Result<bool> { return c.is_autocommit(); });
  EXPECT_TRUE(autocommit.value());

  auto ok = with_transaction(*db, [](Connection& c) -> Result<int64_t> {
    QTRY(c.execute("INSERT INTO t (name) VALUES (?1)", {"a"}));
    QTRY(c.execute("INSERT INTO t (name) VALUES (?1)", {"b"}));
    return c.last_insert_rowid();
  });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(2, count_rows(*db, "SELECT count(*) FROM t").value());
}

TEST(ConnectionAccess, AThrowingClosurePoisonsItsConnectionButAnErrorValueDoesNot) {
  TempDir dir;
  auto db = open_test_database(dir / "p.db");
  ASSERT_TRUE(db);
  // An error returned as a value is an ordinary outcome: the next call on the same connection
  // succeeds.
  auto as_error = with_conn_mut(*db, [](Connection&) -> Result<void> { return AppError::validation("no"); });
  EXPECT_FALSE(as_error.ok());
  EXPECT_TRUE(with_conn_mut(*db, [](Connection&) -> Result<void> { return {}; }).ok());

  // The exception reaches the caller unchanged, but the connection stays marked, so the harmless
  // closure after it is refused.
  EXPECT_THROW((void)with_conn_mut(*db, [](Connection&) -> Result<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  auto after = with_conn_mut(*db, [](Connection&) -> Result<void> { return {}; });
  ASSERT_FALSE(after.ok());
  EXPECT_EQ("Internal error: Database mutex poisoned: poisoned lock: another task failed inside",
            after.error().display());

  // A poisoned reader fails only the requests the round robin sends to it.
  EXPECT_THROW((void)with_conn(*db, [](Connection&) -> Result<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // Six calls go round the three readers exactly twice, so the one poisoned reader is met twice
  // wherever the rotation stands.
  int failures = 0;
  for (int i = 0; i < 6; ++i) {
    auto r = with_conn(*db, [](Connection&) -> Result<void> { return {}; });
    if (!r.ok()) {
      ++failures;
      EXPECT_EQ("Internal error: Read pool mutex poisoned: poisoned lock: another task failed inside",
                r.error().display());
    }
  }
  EXPECT_EQ(2, failures);
}

TEST(ConnectionAccess, WithDbNeedsAnOpenLedger) {
  state::AppState app;
  auto r = state::with_db(app, [](const Database&) -> Result<int> { return 1; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Not initialized: Database not open", r.error().display());

  TempDir dir;
  app.install_database(open_test_database(dir / "s.db"));
  EXPECT_EQ(1, state::with_db(app, [](const Database&) -> Result<int> { return 1; }).value());
  app.close_database();
  EXPECT_FALSE(app.is_database_open());
}

TEST(ConnectionAccess, AFaultInOneCommandLeavesTheLedgerSlotUsable) {
  state::AppState app;
  TempDir dir;
  app.install_database(open_test_database(dir / "f.db"));
  // The closure throws without taking a connection, so only the slot holding the ledger is
  // concerned, and it must not become poisoned.
  EXPECT_THROW((void)state::with_db(app, [](const Database&) -> Result<int> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(2, state::with_db(app, [](const Database&) -> Result<int> { return 2; }).value());
}

TEST(ConnectionAccess, IntegrityCheckAndOnlineCopyKeepTheKey) {
  TempDir dir;
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plaintext");
    const auto src = dir / (encrypted ? "enc.db" : "plain.db");
    const auto copy = dir / (encrypted ? "enc-copy.db" : "plain-copy.db");
    auto db = encrypted ? open_test_database(src, test_key(9)) : open_test_database(src);
    ASSERT_TRUE(db);
    make_table(*db);
    for (int i = 0; i < 500; ++i) {
      // The row number makes each name distinct, as the UNIQUE column requires.
      ASSERT_TRUE(with_conn_mut(*db, [&](Connection& c) {
        return c.execute("INSERT INTO t (name, n) VALUES (?1, ?2)", {"row" + std::to_string(i), i * 1.5});
      }).ok());
    }
    EXPECT_TRUE(integrity_check(*db).value());
    // The copy receives the database as well as the connection. Its header and the reopening below
    // show that it ends up under the same key, or plain if the source is plain.
    auto copied = with_conn(*db, [&](Connection& c) { return copy_database_to(copy, *db, c); });
    ASSERT_TRUE(copied.ok()) << copied.error().display();
    EXPECT_EQ(encrypted, first_bytes(copy, 16) != std::string(kPlaintextHeader));

    auto reopened = encrypted ? open_test_database(copy, test_key(9)) : open_test_database(copy);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(500, count_rows(*reopened, "SELECT count(*) FROM t").value());
    if (encrypted) {
      // Applying the wrong key reports success, so it takes a query to prove that the copy is
      // really bound to the original one.
      auto wrong = Connection::open(copy, kReaderOpenFlags);
      ASSERT_TRUE(apply_key(*wrong, test_key(10)).ok());
      EXPECT_FALSE(wrong->query_row("SELECT count(*) FROM t", {}, [](const Row& r) { return r.get<int64_t>(0); }).ok());
    }
  }
}

// The bytes of the page cache a reader holds (SQLITE_DBSTATUS_CACHE_USED).
int reader_cache_bytes(const Database& db, size_t index) {
  // Takes a given reader by index and bypasses the rotation, so measuring one reader does not
  // shift to another. The final 0 in the status call leaves the counters as they are.
  return db.reader_lock(index)
      .with("", [](Connection& c) -> Result<int> {
        int used = 0, high = 0;
        sqlite3_db_status(c.raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
        return used;
      })
      .value();
}

// Warming leaves every reader holding the ledger's pages, and a stop asked
// for keeps the readers not yet reached cold.
TEST(ConnectionAccess, WarmReadersFillEachReadersCacheUntilStopped) {
  TempDir dir;
  auto db = open_test_database(dir / "warm.db", test_key(3));
  ASSERT_TRUE(db);
  make_table(*db);
  // Some 800 KiB of rows.
  ASSERT_TRUE(with_transaction(*db, [&](Connection& c) -> Result<void> {
    for (int i = 0; i < 4000; ++i) {
      QTRY(c.execute("INSERT INTO t (name, n) VALUES (?1, ?2)", {std::to_string(i) + std::string(200, 'a'), i * 1.5}));
    }
    return {};
  }).ok());
  ASSERT_EQ(db->reader_count(), kReaderPoolSize);
  std::vector<int> cold;
  // Each reader is measured for itself first, because a connection already holds some cache before
  // it is warmed.
  for (size_t i = 0; i < kReaderPoolSize; ++i) cold.push_back(reader_cache_bytes(*db, i));

  size_t asked = 0;
  // The stop question comes before each reader: the first time 1 > 1 is false and reader 0 is
  // warmed, the second time 2 > 1 is true and the walk ends. Hence two questions for one warmed
  // reader.
  warm_readers(*db, [&] { return ++asked > 1; });  // only the first reader
  EXPECT_EQ(asked, 2u);
  // 600 KiB lies well below the amount of row data, so the check does not depend on the exact page
  // count.
  EXPECT_GT(reader_cache_bytes(*db, 0), cold[0] + 600 * 1024);
  for (size_t i = 1; i < kReaderPoolSize; ++i) EXPECT_EQ(reader_cache_bytes(*db, i), cold[i]) << i;

  warm_readers(*db, [] { return false; });
  for (size_t i = 0; i < kReaderPoolSize; ++i) EXPECT_GT(reader_cache_bytes(*db, i), cold[i] + 600 * 1024) << i;
}

// Four rows with ids 1 to 4, of which the third has a NULL in `v`; the conversion tests are built
// around that row.
class RowHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_test_database(dir_ / "rows.db");
    ASSERT_TRUE(db_);
    ASSERT_TRUE(with_conn_mut(*db_, [](Connection& c) {
      return c.execute_batch(
          "CREATE TABLE r (id INTEGER PRIMARY KEY, v INTEGER, s TEXT);"
          "INSERT INTO r (v, s) VALUES (1, 'a'), (2, 'b'), (NULL, 'c'), (4, 'd');");
    }).ok());
  }
  TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(RowHelpers, SingleRowQueriesReportNoRowsAndParameterCounts) {
  auto none = with_conn(*db_, [](Connection& c) {
    return query_row_mapped(c, "SELECT v FROM r WHERE id = ?1", {99}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().is_no_rows());
  EXPECT_EQ("Database error: Query returned no rows", none.error().display());

  // The same missing row is no error here: the call succeeds and holds an empty optional.
  auto optional = with_conn(*db_, [](Connection& c) {
    return c.query_optional("SELECT v FROM r WHERE id = ?1", {99}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  ASSERT_TRUE(optional.ok());
  EXPECT_FALSE(optional->has_value());

  // Two parameters and one value. The mismatch is reported as its own kind of error and not run
  // with the second one left NULL.
  auto wrong_count = with_conn(*db_, [](Connection& c) {
    return c.query_row("SELECT v FROM r WHERE id = ?1 AND s = ?2", {1}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  ASSERT_FALSE(wrong_count.ok());
  EXPECT_EQ(error::DbErrorKind::kParameterCount, wrong_count.error().db_kind());
}

TEST_F(RowHelpers, ConversionFailuresAreErrorsAndOptionalsReadNullAsAbsent) {
  auto as_int = with_conn(*db_, [](Connection& c) {
    return c.query_row("SELECT v FROM r WHERE id = 3", {}, [](const Row& r) { return r.get<int64_t>("v"); });
  });
  ASSERT_FALSE(as_int.ok());
  EXPECT_EQ(error::DbErrorKind::kConversion, as_int.error().db_kind());

  // SQLite itself would turn the text 'a' into 0 when asked for an integer, so the reader has to
  // check the stored type to fail here.
  auto text_as_int = with_conn(*db_, [](Connection& c) {
    return c.query_row("SELECT s FROM r WHERE id = 1", {}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  EXPECT_FALSE(text_as_int.ok());

  auto as_opt = with_conn(*db_, [](Connection& c) {
    return c.query_row("SELECT v FROM r WHERE id = 3", {},
                       [](const Row& r) { return r.get<std::optional<int64_t>>("v"); });
  });
  ASSERT_TRUE(as_opt.ok());
  EXPECT_FALSE(as_opt->has_value());

  // The third row fails: the error comes back, not the first two rows.
  auto mapped = with_conn(*db_, [](Connection& c) {
    // Ordering by id puts the NULL third, after two rows that convert without trouble.
    return c.query_map("SELECT v FROM r ORDER BY id", {}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  ASSERT_FALSE(mapped.ok());
  EXPECT_EQ(error::DbErrorKind::kConversion, mapped.error().db_kind());

  // A failed query leaves no read transaction open on the connection.
  for (int i = 0; i < 3; ++i) {
    // Three calls, because the rotation gives each of the three readers once, including the one on
    // which the query failed.
    auto again = with_conn(*db_, [](Connection& c) -> Result<bool> { return c.is_autocommit(); });
    EXPECT_TRUE(again.value());
  }
}

}  // namespace
}  // namespace quillora::db
