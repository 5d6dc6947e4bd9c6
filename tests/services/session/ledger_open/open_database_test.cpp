/*
 * Exercises open_database against real files in temporary folders, from creating a new encrypted
 * ledger to refusing damaged, foreign or mismatched ones. Most tests arrange a ledger and its key
 * file on disk, open them with a password or recovery key, then check the returned Database or the
 * exact error text. Several also compare file bytes or migration counts, to show that a refused
 * open changed nothing. Small helpers read and write raw bytes and build plaintext ledgers through
 * a direct connection that bypasses open_database. The last tests cover the translation of
 * database errors into sentences and the password length rule.
 */
#include "services/session/ledger_open/open_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/master_password.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace quillora::services::ledger_open {
namespace {

using db::Connection;
using db::Row;
using db::kPlaintextHeader;
using db::kReaderOpenFlags;
using db::kReaderPoolSize;
using db::kWriterOpenFlags;
using db::path_to_string;
using db::with_conn;
using db::check_new_password_length;

namespace fs = std::filesystem;
namespace envelope = db_envelope;
using testing::TempDir;
using testing::error_text;

constexpr const char* kPassword = "correct horse";

// Binary mode keeps the bytes exact for size and header comparisons. A file that cannot be opened
// reads as an empty vector, which the size checks then catch.
std::vector<unsigned char> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so the file ends up holding just these bytes; the damaged key file cases depend
// on that to shorten a file.
void write_bytes(const fs::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Result<std::unique_ptr<Database>> open_with_password(const fs::path& p, const std::string& password = kPassword) {
  return open_database(p, UnlockWith::password(password));
}

// A plaintext SQLite file with a header and no tables yet.
void make_plaintext_ledger(const fs::path& p) {
  // SQLite writes nothing to a new file until the first change, so opening alone would leave it at
  // zero bytes, which is the separate "empty file" case. Creating and dropping a table forces the
  // header out and leaves the schema empty.
  auto conn = Connection::open(p, kWriterOpenFlags);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE scratch (x INTEGER); DROP TABLE scratch;").ok());
}

// Reads through a connection that is given no key, so it suits plaintext ledgers only. Returns 0
// when there is no _migrations table or the lookup fails, and -1 when the table exists but cannot
// be counted.
int64_t migrations_recorded(const fs::path& p) {
  auto conn = Connection::open(p, kReaderOpenFlags);
  EXPECT_TRUE(conn.ok());
  auto has = conn->query_optional("SELECT 1 FROM sqlite_master WHERE name = '_migrations'", {},
                                  [](const Row&) { return 1; });
  if (!has.ok() || !*has) return 0;
  auto n = conn->query_row("SELECT COUNT(*) FROM _migrations", {}, [](const Row& r) { return r.get<int64_t>(0); });
  return n.ok() ? *n : -1;
}

class OpenDatabaseTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path ledger = dir / "ledger.db";
  // The key file sits beside the ledger under the ledger's full name plus ".keyenv", so the ".db"
  // part stays in it.
  fs::path key_file = dir / "ledger.db.keyenv";
};

TEST_F(OpenDatabaseTest, NewLedgerIsEncryptedWithABoundKeyFileAndThreeReaders) {
  // Neither "a" nor "b" exists yet, so the open also has to create the parent folders.
  const fs::path nested = dir / "a" / "b" / "ledger.db";
  auto opened = open_with_password(nested);
  ASSERT_TRUE(opened.ok()) << error_text(opened);
  const Database& db = *opened.value();
  EXPECT_TRUE(db.has_file_key());
  EXPECT_EQ(db.reader_count(), kReaderPoolSize);
  EXPECT_EQ(db.current_password().value(), kPassword);

  const auto key_bytes = read_bytes(envelope::key_file_path(nested));
  // The size is fixed. The first byte is the format version, as the newer-version case below
  // shows, and the next 16 tie the file to its ledger.
  ASSERT_EQ(key_bytes.size(), 193u);
  const auto header = read_bytes(nested);
  ASSERT_GE(header.size(), 16u);
  // Bytes 1 to 16 of the key file must equal the first 16 bytes of the database. This binding is
  // what lets a later open tell a key file of another ledger from a damaged database.
  EXPECT_TRUE(std::equal(header.begin(), header.begin() + 16, key_bytes.begin() + 1)) << "key file left unbound";
  // An unencrypted SQLite file starts with a fixed, readable header, so a different start shows
  // that the new file was encrypted from its first page.
  EXPECT_NE(std::string(header.begin(), header.begin() + 16), std::string(kPlaintextHeader));

  // Migrated, and the verifier of the chosen password stored.
  auto hash = with_conn(db, [](Connection& c) {
    return c.query_row("SELECT value FROM settings WHERE key = 'master_password_hash'", {},
                       [](const Row& r) { return r.get<std::string>(0); });
  });
  ASSERT_TRUE(hash.ok()) << hash.error().display();
  // rfind with position 0 tests for a prefix. Only the algorithm and its cost settings are fixed:
  // 19456 KiB of memory, two passes, one lane. The salt and hash that follow differ from ledger to
  // ledger.
  EXPECT_EQ(hash->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  auto recorded = with_conn(db, [](Connection& c) {
    return c.query_row("SELECT COUNT(*) FROM _migrations", {}, [](const Row& r) { return r.get<int64_t>(0); });
  });
  ASSERT_TRUE(recorded.ok());
  // The full number of migrations. Adding one means raising it here and in the foreign-file test
  // below.
  EXPECT_EQ(*recorded, 31);
}

TEST_F(OpenDatabaseTest, ReopensWithPasswordAndRecoveryKeyButNotWithAWrongPassword) {
  { ASSERT_TRUE(open_with_password(ledger).ok()); }
  auto again = open_with_password(ledger);
  ASSERT_TRUE(again.ok()) << error_text(again);
  EXPECT_TRUE(again.value()->has_file_key());
  // Destroys the Database, so the next attempts do not run beside one that is still open.
  again.value().reset();

  auto wrong = open_with_password(ledger, "not the password");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), AppError::invalid_password());

  // A fresh recovery key opens it, leaving the held password empty.
  auto file_key = envelope::unwrap_with_password(key_file, kPassword);
  ASSERT_TRUE(file_key.ok());
  auto recovery = envelope::replace_recovery_slot(key_file, *file_key);
  ASSERT_TRUE(recovery.ok());
  auto via_recovery = open_database(ledger, UnlockWith::recovery_key(*recovery));
  ASSERT_TRUE(via_recovery.ok()) << error_text(via_recovery);
  EXPECT_EQ(via_recovery.value()->current_password().value(), "");
  EXPECT_TRUE(via_recovery.value()->has_file_key());
}

// Each on-disk situation and the exact answer.
TEST_F(OpenDatabaseTest, RefusesEachBrokenSituationWithItsSentence) {
  // One row of the table. The paths are passed in because every row runs in a folder of its own,
  // and expected is a function because many of the sentences quote those paths.
  struct Case {
    std::string name;
    std::function<void(const fs::path& ledger, const fs::path& key_file, const fs::path& dir)> arrange;
    bool recovery = false;
    std::function<std::string(const fs::path& ledger, const fs::path& key_file)> expected;
  };
  // The rows separate near neighbours. A file of zero bytes is "empty", while three bytes without
  // a key file are reported as encrypted, since they do not form a plaintext header. With a key
  // file present, its size, version and binding each have their own sentence.
  const std::vector<Case> cases = {
      {"empty file",
       [](const fs::path& l, const fs::path&, const fs::path&) { write_bytes(l, {}); }, false,
       [](const fs::path& l, const fs::path&) {
         return path_to_string(l) +
                " is empty, so there is no ledger in it. Move or delete the file, then create or restore one.";
       }},
      {"encrypted without key file",
       [](const fs::path& l, const fs::path& k, const fs::path&) {
         // The opened Database is a temporary that dies at the end of this statement, so the
         // ledger is closed before its key file is removed.
         ASSERT_TRUE(open_with_password(l).ok());
         fs::remove(k);
       },
       false,
       [](const fs::path& l, const fs::path&) {
         return path_to_string(l) +
                " is encrypted, but its key file is missing. An encrypted Quillora ledger is TWO files: the database "
                "and ledger.db.keyenv beside it. Copy or restore both together.";
       }},
      {"short file without key file",
       [](const fs::path& l, const fs::path&, const fs::path&) { write_bytes(l, {'S', 'Q', 'L'}); }, false,
       [](const fs::path& l, const fs::path&) {
         return path_to_string(l) +
                " is encrypted, but its key file is missing. An encrypted Quillora ledger is TWO files: the database "
                "and ledger.db.keyenv beside it. Copy or restore both together.";
       }},
      {"key file of the wrong size",
       [](const fs::path& l, const fs::path& k, const fs::path&) {
         ASSERT_TRUE(open_with_password(l).ok());
         auto bytes = read_bytes(k);
         // One byte less than the full 193 gives the 192 quoted in the expected sentence.
         bytes.pop_back();
         write_bytes(k, bytes);
       },
       false,
       [](const fs::path&, const fs::path& k) {
         return "The key file " + path_to_string(k) + " is damaged (192 bytes, expected 193).";
       }},
      {"key file of a newer version",
       [](const fs::path& l, const fs::path& k, const fs::path&) {
         ASSERT_TRUE(open_with_password(l).ok());
         auto bytes = read_bytes(k);
         // Raises the leading version byte to 2 and leaves the size right, so the refusal comes
         // from the version and names format 2.
         bytes[0] = 2;
         write_bytes(k, bytes);
       },
       false,
       [](const fs::path&, const fs::path& k) {
         return "The key file " + path_to_string(k) +
                " was written by a newer version of Quillora (format 2). Update Quillora to open this ledger.";
       }},
      {"key file of another ledger",
       [](const fs::path& l, const fs::path& k, const fs::path& d) {
         ASSERT_TRUE(open_with_password(l).ok());
         ASSERT_TRUE(open_with_password(d / "other.db").ok());
         // The copied key file is intact and has the same password, but carries the first 16 bytes
         // of other.db. Only the binding can reveal the mix-up. Overwriting must be allowed
         // because the ledger's own key file is already there.
         fs::copy_file(d / "other.db.keyenv", k, fs::copy_options::overwrite_existing);
       },
       false,
       [](const fs::path& l, const fs::path& k) {
         return "The key file " + path_to_string(k) +
                " belongs to a different database. Each encrypted ledger has its own. Pair " + path_to_string(l) +
                " with the one that was copied alongside it.";
       }},
      {"wrong password",
       [](const fs::path& l, const fs::path&, const fs::path&) {
         // The ledger is made with a different password from the one the loop uses, so the files
         // are sound and just the password fails.
         ASSERT_TRUE(open_with_password(l, "another password").ok());
       },
       false, [](const fs::path&, const fs::path&) { return std::string("Invalid password or database is corrupted"); }},
      {"recovery key where nothing is",
       [](const fs::path&, const fs::path&, const fs::path&) {}, true,
       [](const fs::path& l, const fs::path&) {
         return "Not found: There is no database at " + path_to_string(l) + " to recover.";
       }},
      {"recovery key for a plaintext ledger",
       [](const fs::path& l, const fs::path&, const fs::path&) { make_plaintext_ledger(l); }, true,
       [](const fs::path&, const fs::path&) {
         return std::string(
             "This database isn't encrypted, so recovery keys don't apply to it. Open it with your master password.");
       }},
      {"plaintext ledger, first password too short",
       [](const fs::path& l, const fs::path&, const fs::path&) { make_plaintext_ledger(l); }, false,
       [](const fs::path&, const fs::path&) { return std::string("Validation error: Password must be at least 6 characters"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for every row, so files left by one case cannot change the answer of the next.
    TempDir d;
    const fs::path l = d / "ledger.db";
    const fs::path k = d / "ledger.db.keyenv";
    c.arrange(l, k, d.path());
    // The row's name also chooses the password: one containing "too short" gets "abc", three
    // characters against the minimum of six. Renaming that row would silently switch it to the
    // normal password.
    auto r = c.recovery ? open_database(l, UnlockWith::recovery_key("0000-0000-0000-0000-0000-0000-0000-0000"))
                        : open_with_password(l, c.name.find("too short") != std::string::npos ? "abc" : kPassword);
    EXPECT_EQ(error_text(r), c.expected(l, k));
  }
}

// The parent folder is created before the refusal, but neither a database nor a key file may be
// left behind, or a later attempt would find a ledger that was never there.
TEST_F(OpenDatabaseTest, RecoveryKeyWhereNothingIsCreatesNoFiles) {
  const fs::path nested = dir / "sub" / "ledger.db";
  auto r = open_database(nested, UnlockWith::recovery_key("0000-0000-0000-0000-0000-0000-0000-0000"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_FALSE(fs::exists(nested));
  EXPECT_FALSE(fs::exists(envelope::key_file_path(nested)));
}

TEST_F(OpenDatabaseTest, UnboundKeyFileThatDoesNotOpenTheLedgerIsUnreadable) {
  ASSERT_TRUE(open_with_password(ledger).ok());
  // A fresh, unbound key file sealing some other key.
  ASSERT_TRUE(envelope::create_key_file(key_file, kPassword).ok());
  auto r = open_with_password(ledger);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kMessage);
  // Checks just the start of the message, up to the opening parenthesis. The detail inside it is
  // left free.
  EXPECT_EQ(r.error().detail().rfind(path_to_string(ledger) +
                                         " could not be read with its key file. The database may be damaged or only "
                                         "partly copied (",
                                     0),
            0u)
      << r.error().detail();
}

// A directory at the ledger's path must come back as a file system error, not as an empty or
// encrypted ledger.
TEST_F(OpenDatabaseTest, FolderAtTheLedgerPathIsAnIoError) {
  fs::create_directories(ledger);
  auto r = open_with_password(ledger);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kIo) << r.error().display();
}

TEST_F(OpenDatabaseTest, NewLedgerMovesAStrayKeyFileAsideInsteadOfOverwritingIt) {
  // Three bytes are no valid key file, but they could still matter to someone, so creating a
  // ledger must preserve them under another name.
  write_bytes(key_file, {1, 2, 3});
  ASSERT_TRUE(open_with_password(ledger).ok());
  EXPECT_EQ(read_bytes(key_file).size(), 193u);
  // Counts the files that were moved aside and compares their content, so a lost, altered or
  // duplicated key file would each fail the test.
  int moved = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ledger.db.keyenv.replaced-", 0) == 0) {
      ++moved;
      EXPECT_EQ(read_bytes(e.path()), (std::vector<unsigned char>{1, 2, 3}));
    }
  }
  EXPECT_EQ(moved, 1);
}

TEST_F(OpenDatabaseTest, PlaintextLedgerOpensUnkeyedAndIgnoresAKeyFileBesideIt) {
  make_plaintext_ledger(ledger);
  // These three bytes would be refused for their size if they were read. The open succeeds and
  // leaves them as they are, so a plaintext ledger does not consult the file.
  write_bytes(key_file, {9, 9, 9});
  auto opened = open_with_password(ledger);
  ASSERT_TRUE(opened.ok()) << error_text(opened);
  EXPECT_FALSE(opened.value()->has_file_key());
  EXPECT_EQ(opened.value()->reader_count(), kReaderPoolSize);
  EXPECT_EQ(read_bytes(key_file), (std::vector<unsigned char>{9, 9, 9}));
}

// A plaintext ledger without a stored password accepts the first one offered and keeps it. Later
// opens are checked against that one.
TEST_F(OpenDatabaseTest, PlaintextLedgerTakesTheFirstPasswordAndRefusesAWrongOneBeforeMigrating) {
  make_plaintext_ledger(ledger);
  EXPECT_EQ(migrations_recorded(ledger), 0);
  auto first = open_with_password(ledger);
  ASSERT_TRUE(first.ok()) << error_text(first);
  // Closes the ledger before its migration table is read through a separate connection.
  first.value().reset();
  const int64_t recorded = migrations_recorded(ledger);
  EXPECT_GT(recorded, 0);

  auto wrong = open_with_password(ledger, "wrong password");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), AppError::invalid_password());

  // The original password still works, so the refused attempt did not replace the stored one.
  EXPECT_TRUE(open_with_password(ledger).ok());
}

TEST_F(OpenDatabaseTest, WrongPasswordOnAPlaintextLedgerRunsNoMigration) {
  make_plaintext_ledger(ledger);
  { ASSERT_TRUE(open_with_password(ledger).ok()); }
  // Drop the migration record again so a wrong password would have work to do.
  {
    auto conn = Connection::open(ledger, kWriterOpenFlags);
    ASSERT_TRUE(conn.ok());
    // Removes one record, taking the count from 31 to 30. An open that migrated before checking
    // the password would put it back, and the count after the wrong password would no longer equal
    // before.
    ASSERT_TRUE(conn->execute_batch("DELETE FROM _migrations WHERE name = '031_repair_dividend_only_bank_basis';").ok());
  }
  const int64_t before = migrations_recorded(ledger);
  auto wrong = open_with_password(ledger, "wrong password");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), AppError::invalid_password());
  EXPECT_EQ(migrations_recorded(ledger), before);
}

// A file is foreign when its schema holds something but no _migrations table. A lone view is
// enough to make it foreign, a dropped table leaves nothing behind, and an empty _migrations table
// is enough to be accepted.
TEST_F(OpenDatabaseTest, OnlyAFileWithTablesButNoMigrationRecordIsForeign) {
  struct Case {
    std::string setup;
    std::string error;  // "" = opens
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT);", "This file is not a Quillora ledger."},
      {"CREATE VIEW v AS SELECT 1;", "This file is not a Quillora ledger."},
      {"CREATE TABLE t (x); DROP TABLE t;", ""},
      {"CREATE TABLE _migrations (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')));", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    TempDir here;
    const fs::path p = here / "file.db";
    {
      auto conn = Connection::open(p, kWriterOpenFlags);
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE(conn->execute_batch(c.setup).ok());
    }
    // The block above has closed its connection, so these are the settled bytes. The comparison
    // after a refusal shows that someone else's database was not modified.
    const std::vector<unsigned char> before = read_bytes(p);
    auto opened = open_with_password(p);
    EXPECT_EQ(error_text(opened), c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(read_bytes(p), before);
      EXPECT_FALSE(fs::exists(envelope::key_file_path(p)));
    } else {
      // An accepted file is brought fully up to date, whether it started with no tables or with an
      // empty migration record.
      EXPECT_EQ(migrations_recorded(p), 31);
    }
  }
}

// The answer depends on the file as well as the error. The same "not a database" error gets a
// general sentence for a plaintext file, and one about a newer version for an encrypted ledger
// whose key file is in place.
TEST(InspectLedgerFileTest, NotADatabaseBecomesASentence) {
  TempDir dir;
  const fs::path plain = dir / "plain.db";
  make_plaintext_ledger(plain);
  // Built by hand with SQLite's code 26, SQLITE_NOTADB, so the translation can be tested without
  // damaging a file.
  const AppError not_a_db = AppError::database("file is not a database", 26);
  EXPECT_EQ(inspect_ledger_file(not_a_db, plain).detail().rfind("Quillora could not read this file.", 0), 0u);
  EXPECT_NE(inspect_ledger_file(not_a_db, plain).detail().find("newest .zip file"), std::string::npos);

  const fs::path enc = dir / "enc.db";
  ASSERT_TRUE(open_with_password(enc).ok());
  EXPECT_EQ(inspect_ledger_file(not_a_db, enc).detail().rfind("This ledger was saved by a newer version", 0), 0u);
  // Without its key file the encrypted ledger can no longer be recognised as a sound pair, so the
  // general sentence returns.
  fs::remove(envelope::key_file_path(enc));
  EXPECT_EQ(inspect_ledger_file(not_a_db, enc).detail().rfind("Quillora could not read this file.", 0), 0u);

  // Code 5 is SQLITE_BUSY, which says nothing about the content of the file, so the error must
  // pass through unchanged.
  const AppError busy = AppError::database("database is locked", 5);
  EXPECT_EQ(inspect_ledger_file(busy, enc), busy);
}

TEST(PasswordLengthTest, CountsCharactersNotBytes) {
  EXPECT_TRUE(check_new_password_length("abcdef").ok());
  EXPECT_FALSE(check_new_password_length("abcde").ok());
  EXPECT_TRUE(check_new_password_length("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").ok());  // 6 x e-acute
  // Six bytes but three characters. A check that counted bytes would accept this, while the line
  // above is twelve bytes and passes with exactly six characters.
  EXPECT_FALSE(check_new_password_length("\xC3\xA9\xC3\xA9\xC3\xA9").ok());  // 3 two-byte characters
}

}  // namespace
}  // namespace quillora::services::ledger_open
