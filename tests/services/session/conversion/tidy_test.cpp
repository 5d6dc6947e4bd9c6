/*
 * Exercises the clean-up that runs beside a ledger after it has been converted to an encrypted
 * one. The fixture builds a plaintext home.db, encrypts it and remembers the plaintext original
 * that the conversion kept. Tests then add leftovers, call tidy_conversion_leftovers, and compare
 * its counts of swept debris and deleted originals, its deferral messages and what is still on
 * disk. Two further tests check the name filter and the keep-list match directly. Debris and
 * plaintext copies follow separate rules: the first goes even where the second must stay.
 */
#include "services/session/conversion/tidy.h"

#include <gtest/gtest.h>

#include "services/session/conversion/conversion.h"
#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/marker.h"
#include "support/temp_dir.h"

namespace quillora::services::conversion {
namespace {

using namespace quillora::testing::conversion;
using quillora::testing::TempDir;

// Eight digits, a dash and six digits. The name filter demands the whole shape: the table below
// refuses a name that ends in just "2025".
constexpr const char* kStamp = "20250102-030405";

// Pins the name filter for the ledger stem "home". A name counts when it is the migrating database
// or one of its -wal, -shm or -journal companions, in upper or lower case, followed by
// ".replaced-", a full stamp and perhaps a number such as "-123". A bare trailing dash, another
// stem or an extra ".tmp" part makes it something else, which must not be deleted.
TEST(DebrisNameTest, OnlyMovedAsideConversionFilesOfThisLedger) {
  const std::string s = kStamp;
  struct Case {
    std::string name;
    bool debris;
  };
  const std::vector<Case> cases = {
      {"home.migrating.db.replaced-" + s, true},
      {"home.migrating.db-wal.replaced-" + s, true},
      {"home.migrating.db-shm.replaced-" + s + "-123", true},
      {"HOME.MIGRATING.DB-JOURNAL.REPLACED-" + s, true},
      // Key files moved aside are never debris.
      {"home.migrating.db.keyenv.replaced-" + s, false},
      {"HOME.MIGRATING.DB.KEYENV.REPLACED-" + s + "-123", false},
      {"home.db.keyenv.replaced-" + s, false},
      {"home.migrating.db.replaced-2025", false},
      {"home.migrating.db.replaced-" + s + "-", false},
      {"home.migrating.verified.replaced-" + s, false},
      {"home.migrating.db", false},
      {"work.migrating.db.replaced-" + s, false},
      {"home.migrating.db.tmp.replaced-" + s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_debris_name(c.name, "home"), c.debris) << c.name;
}

// An encrypted ledger home.db with its key file, plus whatever a case adds.
class TidyTest : public ::testing::Test {
 protected:
  // Also called by hand in the gates test to rebuild the folder, so it has to work whenever the
  // directory is empty. It sets retained afresh on each run.
  void SetUp() override {
    make_plaintext_ledger(ledger);
    const auto converted = encrypt_plaintext_ledger(ledger, kPassword);
    ASSERT_TRUE(converted.ok());
    retained = converted.value->retained;
    ASSERT_TRUE(retained.has_value());
  }

  // Puts the suffix between the stamp and the extension: kept("-1") is
  // home.pre-encryption-20250102-030405-1.db. Distinct suffixes let one test hold several copies
  // side by side.
  fs::path kept(const std::string& suffix = "") const {
    return dir / (std::string("home.pre-encryption-") + kStamp + suffix + ".db");
  }
  // Copies the real retained original, so the result has genuine plaintext SQLite content;
  // arbitrary bytes would not count as a plaintext copy.
  void add_plain_copy(const fs::path& at) const { fs::copy_file(*retained, at); }
  // Adds exactly two debris files, which is where the expected swept count of 2 comes from.
  void add_debris() const {
    write_file(dir / (std::string("home.migrating.db.replaced-") + kStamp), "old");
    write_file(dir / (std::string("home.migrating.db-wal.replaced-") + kStamp), "old");
  }

  TempDir dir;
  // Members initialise in declaration order: dir must exist before ledger is built from it, and
  // ledger before paths.
  fs::path ledger = dir / "home.db";
  MigrationPaths paths = migration_paths(ledger);
  std::optional<fs::path> retained;
};

TEST_F(TidyTest, DeletesDebrisAndPlaintextCopiesBesideAConfirmedEncryptedLedger) {
  add_debris();
  add_plain_copy(kept("-1"));
  const std::string moved_key = std::string("home.migrating.db.keyenv.replaced-") + kStamp;
  const std::string ledger_key_aside = std::string("home.db.keyenv.replaced-") + kStamp;
  write_file(dir / moved_key, "a key");
  write_file(dir / ledger_key_aside, "a key");

  // The keep list names the ledger itself, which is no reason to spare the copies beside it.
  const TidyReport report = tidy_conversion_leftovers(ledger, retained, {ledger.string()});
  EXPECT_EQ(report.deferred, std::vector<std::string>{});
  EXPECT_EQ(report.swept, 2u);
  EXPECT_EQ(report.originals, 2u);  // the one this unlock kept, then the listed one
  // Comparing the full listing also catches a deletion too many. Both key files that were moved
  // aside must survive, since a key may be the sole way into some database.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"home.db", "home.db.keyenv", ledger_key_aside, moved_key}));
  EXPECT_EQ(read_content(ledger), expected_content());
}

// Without encryption there is no confirmed replacement for the old copy, so it stays and nothing
// is reported as deferred. The test uses a folder of its own because the fixture's home.db is
// already encrypted.
TEST_F(TidyTest, APlaintextLedgerOnlyLosesItsDebris) {
  TempDir other;
  const fs::path plain = other / "home.db";
  make_plaintext_ledger(plain);
  write_file(other / (std::string("home.migrating.db.replaced-") + kStamp), "old");
  fs::copy_file(plain, other / (std::string("home.pre-encryption-") + kStamp + ".db"));
  const TidyReport report = tidy_conversion_leftovers(plain, std::nullopt, {});
  EXPECT_EQ(report.deferred, std::vector<std::string>{});
  EXPECT_EQ(report.swept, 1u);
  EXPECT_EQ(report.originals, 0u);
  EXPECT_EQ(names_in(other.path()),
            (std::vector<std::string>{"home.db", std::string("home.pre-encryption-") + kStamp + ".db"}));
}

// Each gate is one condition that blocks deletion of plaintext copies and yields exactly one
// message. Debris is still swept, so swept stays 2 while originals is 0.
TEST_F(TidyTest, GatesKeepThePlaintextCopies) {
  struct Gate {
    const char* name;
    std::function<void()> arrange;
    std::function<std::string()> text;
  };
  const std::vector<Gate> gates = {
      {"a marker of any content",
       [&] { write_file(paths.marker_path, "junk"); },
       [&] {
         return paths.marker_path.string() +
                " is still here, so Quillora has left the files beside this ledger alone.";
       }},
      {"a copy under construction",
       [&] { write_file(paths.copy_path, ""); },
       [&] {
         return paths.copy_path.string() + " is still here, so Quillora has left the files beside this ledger alone.";
       }},
      {"a missing key file",
       [&] { fs::rename(paths.ledger_key_file, dir / "elsewhere"); },
       [&] {
         // The key file's path appears twice: once in the tidy message and once in the reader's
         // own error, which is quoted whole inside the parentheses.
         return paths.ledger_key_file.string() + " is missing or unreadable (Could not read the key file " +
                paths.ledger_key_file.string() +
                ": No such file or directory. An encrypted Quillora ledger is two files, the .db and this one, and "
                "both are needed to open it.), so Quillora has left the files beside this ledger alone.";
       }},
  };
  for (const Gate& gate : gates) {
    SCOPED_TRACE(gate.name);
    // Empties the folder and converts again for every gate. Otherwise the first gate's marker
    // would still be there and would block the later cases for the wrong reason.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    SetUp();
    add_debris();
    gate.arrange();
    const TidyReport report = tidy_conversion_leftovers(ledger, retained, {});
    EXPECT_EQ(report.deferred, std::vector<std::string>{gate.text()});
    EXPECT_EQ(report.swept, 2u);
    EXPECT_EQ(report.originals, 0u);
    EXPECT_TRUE(fs::exists(*retained));
  }
}

// Builds one copy for each reason to stay and one control that must go. Unlike the gates, a spared
// copy adds no message to deferred.
TEST_F(TidyTest, CopiesThatMustStayStaySilently) {
  // A key file beside it.
  const fs::path with_key = kept("-1");
  add_plain_copy(with_key);
  write_file(with_key.string() + ".keyenv", "key");
  // Not a plaintext SQLite file.
  const fs::path encrypted = kept("-2");
  // The name fits a kept original, but the content is the encrypted ledger, so deletion has to
  // depend on more than the name.
  fs::copy_file(ledger, encrypted);
  // Among the recent files through a hard link.
  const fs::path linked = kept("-3");
  add_plain_copy(linked);
  // The keep list will hold recent.db and not the "-3" name, so only a comparison of file identity
  // can spare this copy.
  fs::create_hard_link(linked, dir / "recent.db");
  // Among the recent files through a symbolic link to its folder.
  const fs::path via_folder = kept("-4");
  add_plain_copy(via_folder);
  TempDir links;
  fs::create_directory_symlink(dir.path(), links / "ledgers");
  // Named exactly.
  const fs::path exact = kept("-5");
  add_plain_copy(exact);
  // Named in other letter case: another file on this system, so deleted.
  const fs::path other_case = kept("-6");
  add_plain_copy(other_case);

  // The last entry differs from the "-6" copy only in the case of "HOME". With case-sensitive
  // names it points at no existing file and protects nothing.
  const std::vector<std::string> keep = {
      (dir / "recent.db").string(), (links / "ledgers" / via_folder.filename()).string(), exact.string(),
      (dir / (std::string("HOME.pre-encryption-") + kStamp + "-6.db")).string()};
  // No retained path is passed, so the fixture's original has to be found by listing the folder.
  const TidyReport report = tidy_conversion_leftovers(ledger, std::nullopt, keep);
  EXPECT_EQ(report.deferred, std::vector<std::string>{});
  EXPECT_EQ(report.originals, 2u);  // the retained one (listed) and the other-case one
  EXPECT_FALSE(fs::exists(*retained));
  EXPECT_FALSE(fs::exists(other_case));
  for (const fs::path& stays : {with_key, encrypted, linked, via_folder, exact}) {
    EXPECT_TRUE(fs::exists(stays)) << stays;
  }
}

// A path is kept when its text equals an entry or when an entry resolves to the same file. Neither
// an entry that does not exist nor one for a different file may match.
TEST_F(TidyTest, IsKeptPathMatchesExactlyOrTheSameFile) {
  const fs::path canonical = fs::canonical(*retained);
  EXPECT_TRUE(is_kept_path(retained->string(), canonical, {retained->string()}));
  EXPECT_FALSE(is_kept_path(retained->string(), canonical, {}));
  EXPECT_FALSE(is_kept_path(retained->string(), canonical, {(dir / "missing.db").string(), ledger.string()}));
  std::string upper = retained->string();
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(is_kept_path(retained->string(), canonical, {upper}));
  // The extra "." makes the text differ while the file stays the same, so this passes only through
  // the resolved path.
  EXPECT_TRUE(is_kept_path(retained->string(), canonical, {(dir / "." / retained->filename()).string()}));
}

TEST_F(TidyTest, FilesThatVanishAreHandled) {
  // Gone before it is looked at: a plaintext copy named twice is skipped the
  // second time, silently.
  const TidyReport report = tidy_conversion_leftovers(ledger, retained, {});
  EXPECT_EQ(report.originals, 1u);
  EXPECT_EQ(report.deferred, std::vector<std::string>{});
  // The second run is handed a path the first run deleted. A file already gone is neither counted
  // nor reported.
  const TidyReport again = tidy_conversion_leftovers(ledger, retained, {});
  EXPECT_EQ(again.originals, 0u);
  EXPECT_EQ(again.deferred, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillora::services::conversion
