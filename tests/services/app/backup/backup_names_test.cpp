/*
 * Checks the naming rules of backups on strings alone. A stem comes from the ledger's path, a
 * stamp is recognised by its shape, and splitting a name yields its base and its kind. The listing
 * table then joins two of these rules: a name is shown when it belongs to the ledger and can also
 * be split.
 */
#include "services/app/backup/backup_names.h"

#include <gtest/gtest.h>

namespace quillora::services::backup {
namespace {

constexpr const char* kStamp = "20251231-235959";

// The prefix has to bring its own dash: "home-" and ".zip" give "home-20251231-235959.zip", while
// the bare "home" in the listing table gives a name that must not match.
std::string with_stamp(const std::string& prefix, const std::string& suffix) { return prefix + kStamp + suffix; }

TEST(BackupNamesTest, StemFallsBackToQuillora) {
  EXPECT_EQ("budget", backup_stem("/books/budget.db"));
  EXPECT_EQ("home.old", backup_stem("/books/home.old.db"));
  EXPECT_EQ(".db", backup_stem("/books/.db"));
  EXPECT_EQ("quillora", backup_stem(":memory:"));
  EXPECT_EQ("quillora", backup_stem("/books/"));
  EXPECT_EQ("quillora", backup_stem(""));
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this stem is not valid text and the fallback
  // applies.
  EXPECT_EQ("quillora", backup_stem(std::string("/books/\xff\xfe.db")));
}

TEST(BackupNamesTest, StampNeedsTheFullPattern) {
  EXPECT_TRUE(has_backup_stamp(std::string("-") + kStamp));
  EXPECT_TRUE(has_backup_stamp("home-99999999-999999"));  // characters only, not a real date
  EXPECT_FALSE(has_backup_stamp(kStamp));                 // 15 bytes, no leading "-"
  // The length is right at 15, but the dash sits one place early, with seven digits on each side.
  EXPECT_FALSE(has_backup_stamp("home-2025123-2359590"));
  EXPECT_FALSE(has_backup_stamp("home-20251231_235959"));
  EXPECT_FALSE(has_backup_stamp("home-2025"));
}

TEST(BackupNamesTest, SplitRecognisesArchivesAndPlainCopiesInAnyCase) {
  auto zip = split_backup_name(with_stamp("Home-", ".ZIP"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(with_stamp("Home-", ""), zip->first);
  EXPECT_EQ(BackupKind::kArchive, zip->second);
  auto db = split_backup_name(with_stamp("home-", ".Db"));
  ASSERT_TRUE(db);
  EXPECT_EQ(BackupKind::kPlainCopy, db->second);
  EXPECT_FALSE(split_backup_name(with_stamp("home-", ".zip.tmp")));
  EXPECT_FALSE(split_backup_name(with_stamp("home-", ".db-wal")));
  EXPECT_FALSE(split_backup_name("home-2025.zip"));
}

// Which names the listing of the ledger "home.db" shows.
TEST(BackupNamesTest, ListingNameTable) {
  struct Case {
    std::string name;
    bool listed;
  };
  const Case cases[] = {
      {with_stamp("Home-", ".ZIP"), true},
      {with_stamp("home-", ".db"), true},
      {with_stamp("quillora-", ".zip"), true},
      {with_stamp("MarrowBook-", ".zip"), true},
      {with_stamp("home-extra-", ".zip"), true},
      {"home-2025.zip", false},
      {with_stamp("home-", ".zip.tmp"), false},
      {with_stamp("homework-", ".zip"), false},
      {with_stamp("home-", ".db-wal"), false},
      {with_stamp("other-", ".zip"), false},
      {with_stamp("home", ".zip"), false},
  };
  for (const Case& c : cases) {
    // Either check alone lets wrong names through: "home-2025.zip" has the right prefix, and
    // "other-" carries a full stamp.
    const bool listed = belongs_to_ledger(c.name, "home") && split_backup_name(c.name).has_value();
    EXPECT_EQ(c.listed, listed) << c.name;
  }
}

TEST(BackupNamesTest, OwnBackupsOnlyForTheStemAndUnicodeCaseFolded) {
  EXPECT_TRUE(is_backup_of(with_stamp("HOME-", ".zip"), "home"));
  EXPECT_FALSE(is_backup_of(with_stamp("quillora-", ".zip"), "home"));
  // "Ä" and "ä" are two bytes each in UTF-8, so folding only ASCII letters would leave these names
  // different.
  EXPECT_TRUE(is_backup_of(with_stamp("ÄRGER-", ".zip"), "ärger"));
  EXPECT_TRUE(is_backup_of(with_stamp("ärger-", ".zip"), "ÄRGER"));
}

}  // namespace
}  // namespace quillora::services::backup
