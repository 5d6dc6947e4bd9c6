/*
 * Checks the names and file moves that the change from a plaintext ledger to an encrypted one
 * rests on. The first tests cover pure name rules: the paths derived from a ledger, and the stamps
 * that mark files moved aside. The later ones work on real files, covering how the marker is read
 * and written, moves that refuse to overwrite, and the final swap of copy and ledger. Tests that
 * touch the disk make their own temporary folder, so no test depends on another having run.
 */
#include "services/session/conversion/paths.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "platform/files.h"
#include "services/session/conversion/conversion.h"
#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/marker.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::services::conversion {
namespace {

using namespace quillora::testing::conversion;
using quillora::testing::TempDir;

// Eight digits, a hyphen and six digits: fifteen characters, the shortest form the stamp parser
// accepts.
constexpr const char* kStamp = "20250102-030405";

// The stem loses its last extension and no more, so home.backup.db keeps ".backup". A leading dot
// does not start an extension, and a path ending in a slash has no file name, hence an empty stem.
TEST(ConversionNamesTest, StemsAndTheFilesBesideALedger) {
  EXPECT_EQ(ledger_stem("/a/home.db"), "home");
  EXPECT_EQ(ledger_stem("/a/home.backup.db"), "home.backup");
  EXPECT_EQ(ledger_stem("/a/home"), "home");
  EXPECT_EQ(ledger_stem("/a/.hidden"), ".hidden");
  EXPECT_EQ(ledger_stem("/a/.."), "..");
  EXPECT_EQ(ledger_stem("/a/"), "");

  const MigrationPaths p = migration_paths("/data/home.db");
  EXPECT_EQ(p.ledger_path, "/data/home.db");
  EXPECT_EQ(p.ledger_key_file, "/data/home.db.keyenv");
  EXPECT_EQ(p.copy_path, "/data/home.migrating.db");
  EXPECT_EQ(p.copy_key_file, "/data/home.migrating.db.keyenv");
  EXPECT_EQ(p.marker_path, "/data/home.migrating.verified");
  EXPECT_EQ(sibling_path("home.db", ".x"), "home.x");
  // The order of this array counts: the copy's -wal is at 1, its -journal at 3 and its key file at
  // 4. Recovery reports debris in the same order.
  const auto debris = debris_paths(p);
  EXPECT_EQ(debris[1], "/data/home.migrating.db-wal");
  EXPECT_EQ(debris[3], "/data/home.migrating.db-journal");
  EXPECT_EQ(debris[4], "/data/home.migrating.db.keyenv");
}

// A stamp may be followed by a hyphen and at least one digit, and by nothing else.
// "2025010-0304050" has the right length, but its hyphen is one place early, so length alone is
// not enough.
TEST(ConversionNamesTest, StampGrammar) {
  const std::string s = kStamp;
  for (const std::string& valid : std::vector<std::string>{s, s + "-0", s + "-123456789"}) EXPECT_TRUE(parse_moved_aside_stamp(valid)) << valid;
  for (const std::string& invalid : std::vector<std::string>
       {s + "-", s + "-x", s + "x", std::string("2025010-0304050"), std::string("20250102030405"),
        std::string("2025a102-030405"), std::string("")}) {
    EXPECT_FALSE(parse_moved_aside_stamp(invalid)) << invalid;
  }
  // The function that makes stamps and the parser must agree, or copies kept under a fresh stamp
  // would not be found again.
  EXPECT_TRUE(parse_moved_aside_stamp(platform::local_file_stamp(std::chrono::system_clock::now())));
}

TEST(ConversionNamesTest, KeptPlaintextCopiesAreFoundInAnyCaseAndSortedByPath) {
  TempDir dir;
  const std::string s = kStamp;
  // Two names qualify. The third has a date without a time, the fourth puts "home.db" where the
  // stem "home" belongs, and the fifth belongs to another ledger.
  const std::vector<std::string> names = {"HOME.Pre-Encryption-" + s + ".DB", "home.pre-encryption-" + s + "-5.db",
                                          "home.pre-encryption-20250102.db", "home.db.pre-encryption-" + s + ".db",
                                          "work.pre-encryption-" + s + ".db"};
  for (const std::string& name : names) {
    write_file(dir / name, "");
  }
  // Letter case is ignored when matching but not when sorting: "H" comes before "h" in byte order.
  const auto found = list_plaintext_copies(dir / "home.db").value();
  EXPECT_EQ(found, (std::vector<fs::path>{dir / ("HOME.Pre-Encryption-" + s + ".DB"),
                                          dir / ("home.pre-encryption-" + s + "-5.db")}));
  // A missing folder yields an empty list, not an error.
  EXPECT_EQ(list_plaintext_copies(dir / "missing" / "home.db").value(), std::vector<fs::path>{});

  // The kept name takes the nanosecond form once the plain one is taken.
  write_file(dir / ("home.pre-encryption-" + s + ".db"), "");
  const std::string second = kept_copy_name(dir / "home.db", s).filename().string();
  EXPECT_EQ(second.rfind("home.pre-encryption-" + s + "-", 0), 0u) << second;
  // The prefix "home.pre-encryption-" is 20 characters and ".db" is 3, so taking size minus 23
  // characters from position 20 leaves just the stamp with its suffix.
  EXPECT_TRUE(parse_moved_aside_stamp(second.substr(20, second.size() - 23))) << second;
}

TEST(ConversionNamesTest, MarkerStates) {
  TempDir dir;
  const MigrationPaths p = migration_paths(dir / "home.db");
  const std::string first(kMarkerFirstLine);
  EXPECT_EQ(read_verified_marker(p).value(), MarkerState::kAbsent);
  ASSERT_TRUE(write_verified_marker(p).ok());
  EXPECT_EQ(read_file(p.marker_path), first + "\nhome.migrating.db\n");
  struct Case {
    std::string text;
    MarkerState state;
  };
  // Line endings, a missing final newline and the letter case of the file name are forgiven. The
  // first line must match, and the second must name this ledger's own copy. An empty file still
  // counts as present, not absent.
  const std::vector<Case> cases = {
      {first + "\nhome.migrating.db\n", MarkerState::kVerified},
      {first + "\r\nhome.migrating.db\r\n", MarkerState::kVerified},
      {first + "\nHOME.migrating.DB", MarkerState::kVerified},
      {first + "\nwork.migrating.db\n", MarkerState::kPresent},
      {first + "\n", MarkerState::kPresent},
      {first, MarkerState::kPresent},
      {"Quillora encryption migration: verifiee\nhome.migrating.db\n", MarkerState::kPresent},
      {"", MarkerState::kPresent},
  };
  for (const Case& c : cases) {
    write_file(p.marker_path, c.text);
    EXPECT_EQ(read_verified_marker(p).value(), c.state) << c.text;
  }
  // These bytes are not valid UTF-8, so the read fails with an error and gives no marker state.
  write_file(p.marker_path, "\xff\xfe");
  auto bad = read_verified_marker(p);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display().rfind("Could not read " + p.marker_path.string() + ": ", 0), 0u);
}

TEST(ConversionNamesTest, TheMarkerIsWrittenWholeOwnerOnlyOrNamesWhyNot) {
  TempDir dir;
  const MigrationPaths p = migration_paths(dir / "home.db");
  {
    // Under this mask a file created with the usual 0666 would end up as 0644, so mode 0600 has to
    // come from the writer itself.
    quillora::testing::ScopedUmask mask(022);
    write_file(p.marker_path, "torn");
    ASSERT_TRUE(write_verified_marker(p).ok());
    EXPECT_EQ(read_file(p.marker_path), marker_text(p));
    EXPECT_EQ(quillora::testing::mode_of(p.marker_path), 0600u);
    EXPECT_FALSE(fs::exists(p.marker_path.string() + ".tmp"));
  }
  // A link at the marker's name is replaced by the marker, never written through.
  const fs::path elsewhere = dir / "elsewhere";
  write_file(elsewhere, "elsewhere");
  fs::remove(p.marker_path);
  fs::create_symlink(elsewhere, p.marker_path);
  ASSERT_TRUE(write_verified_marker(p).ok());
  EXPECT_EQ(read_file(elsewhere), "elsewhere");
  EXPECT_FALSE(fs::is_symlink(p.marker_path));

  fs::remove(p.marker_path);
  // A folder with something in it cannot be replaced by a file, so the write must fail and pass on
  // the system's reason.
  fs::create_directory(p.marker_path);
  write_file(p.marker_path / "inside", "inside");
  auto refused = write_verified_marker(p);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Could not write " + p.marker_path.string() + ": Is a directory");

  const MigrationPaths nowhere = migration_paths(dir / "missing" / "home.db");
  auto missing = write_verified_marker(nowhere);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(),
            "Could not write " + nowhere.marker_path.string() + ": No such file or directory");
}

TEST(ConversionNamesTest, MovesNeverReplaceAFile) {
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  // An ordinary POSIX rename would silently replace b; this one reports that the target exists and
  // leaves both files as they were.
  EXPECT_EQ(platform::rename_no_replace(dir / "a", dir / "b"), std::errc::file_exists);
  auto moved = move_file(dir / "a", dir / "b");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().display(),
            "Could not move " + (dir / "a").string() + " to " + (dir / "b").string() + ": File exists");
  EXPECT_EQ(read_file(dir / "a"), "a");
  EXPECT_EQ(read_file(dir / "b"), "b");
  ASSERT_TRUE(move_file(dir / "a", dir / "c").ok());
  EXPECT_EQ(read_file(dir / "c"), "a");

  // A moved-aside name that is taken gives way to the next one of the same stamp.
  const fs::path key = dir / "home.db.keyenv";
  write_file(key, "key");
  write_file(dir / (std::string("home.db.keyenv.replaced-") + kStamp), "older");
  // The stamped name is already taken by "older", so the key file gets the same stamp plus a
  // hyphen and digits, which the parser must still accept.
  const fs::path aside = db_envelope::move_aside_no_replace(key, kStamp).value();
  const std::string name = aside.filename().string();
  EXPECT_EQ(name.rfind(std::string("home.db.keyenv.replaced-") + kStamp + "-", 0), 0u) << name;
  EXPECT_TRUE(parse_moved_aside_stamp(name.substr(std::string("home.db.keyenv.replaced-").size())));
  EXPECT_EQ(read_file(aside), "key");
  EXPECT_EQ(read_file(dir / (std::string("home.db.keyenv.replaced-") + kStamp)), "older");
}

TEST(ConversionNamesTest, FinishingSucceedsWhenTheMarkerCannotBeRemoved) {
  TempDir dir;
  const MigrationPaths p = migration_paths(dir / "home.db");
  write_file(p.ledger_path, "plain");
  write_file(p.copy_path, "encrypted");
  fs::create_directories(p.marker_path / "inside");  // a folder that will not go
  // Neither file is a real database and no key file exists, yet this succeeds: checking those is
  // up to the caller. Once the files are swapped, a marker that stays behind does not turn success
  // into failure.
  const auto retained = finish_verified_change(p);
  ASSERT_TRUE(retained.ok()) << retained.error().display();
  ASSERT_TRUE(retained->has_value());
  // The outer layer is the result and the inner one the optional path of the kept plaintext copy,
  // hence two dereferences.
  EXPECT_EQ(read_file(**retained), "plain");
  EXPECT_EQ(read_file(p.ledger_path), "encrypted");
  EXPECT_TRUE(fs::exists(p.marker_path));
}

}  // namespace
}  // namespace quillora::services::conversion
