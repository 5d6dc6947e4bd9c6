/*
 * Runs the backup service on real ledgers in a temporary folder and judges it by what is on disk
 * afterwards. The first tests call write_backup directly and open the result with libzip or the
 * unzip tool. The later ones go through an application state, where the stored folder setting and
 * the app config decide where backups go, how many stay and whether an automatic one runs. Planted
 * files with chosen ages play the older backups, so they and the config must be in place before
 * the call under test. Comparing whole folder listings shows both what was made and what was
 * removed.
 */
#include "services/app/backup/backup.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "db/access.h"
#include "db/settings.h"
#include "services/app/app_config/app_config.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "state/app_state.h"
#include "support/db_fixture.h"
#include "support/ledger_fixture.h"
#include "support/scoped_env.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::services::backup {
namespace {

namespace fs = std::filesystem;

using testing::open_migrated_ledger;

// A failing ASSERT returns from this helper only; the calling test is marked as failed but carries
// on with its next line.
void exec(const db::Database& database, std::string_view sql) {
  ASSERT_TRUE(db::with_conn_mut(database, [&](db::Connection& c) { return c.execute_batch(sql); }).ok()) << sql;
}

int64_t count_accounts(const db::Database& database) {
  auto n = db::with_conn(database, [](db::Connection& c) {
    return c.query_row("SELECT count(*) FROM accounts", {}, [](const db::Row& r) { return r.get<int64_t>(0); });
  });
  EXPECT_TRUE(n.ok());
  // A count cannot be negative, so -1 never equals an expected number of rows after a failed
  // query.
  return n.ok() ? n.value() : -1;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes one byte and sets the file's time back by age; a negative age dates it ahead, so
// hours(-48) means two days from now. The unnamed stream is closed at the end of its statement,
// before the time is set, because a later flush would overwrite that time.
void touch(const fs::path& p, std::chrono::hours age) {
  std::ofstream(p) << "x";
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// Returns bare names in sorted order, so one comparison covers the whole folder. The iterator
// throws if the folder does not exist.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().native());
  return out;
}

// One archive entry with its own copy of name and contents, so it stays usable after the archive
// is closed.
struct ZipEntry {
  std::string name;
  uint16_t method;
  uint64_t size;
  std::time_t mtime;
  std::vector<unsigned char> data;
  uint32_t unix_mode = 0;  // from the central directory's external attributes
};

std::vector<ZipEntry> read_zip(const fs::path& path) {
  std::vector<ZipEntry> out;
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so an archive
  // whose two records disagree fails here already.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(nullptr, z) << err;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    EXPECT_EQ(0, zip_stat_index(z, i, 0, &st));
    ZipEntry e{st.name, st.comp_method, st.size, st.mtime, std::vector<unsigned char>(st.size)};
    zip_file_t* f = zip_fopen_index(z, i, 0);
    EXPECT_EQ(static_cast<zip_int64_t>(st.size), zip_fread(f, e.data.data(), st.size));
    zip_fclose(f);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    EXPECT_EQ(0, zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes));
    // Unix writers keep the file mode in the upper 16 bits, so 0100600 is found after shifting by
    // 16. For entries from another system the mode stays 0.
    if (opsys == ZIP_OPSYS_UNIX) e.unix_mode = attributes >> 16;
    out.push_back(std::move(e));
  }
  zip_close(z);
  return out;
}

// The stamp in an archive name as a local time.
std::time_t stamp_time(const std::string& file_name, const std::string& stem) {
  std::tm tm{};
  // The offset skips the stem and the dash after it: for "home-20251231-235959.zip" it is 4 + 1 =
  // 5, and the 15 characters from there are "20251231-235959".
  EXPECT_NE(nullptr, strptime(file_name.substr(stem.size() + 1, 15).c_str(), "%Y%m%d-%H%M%S", &tm));
  // With -1 mktime works out itself whether daylight saving time applies; the 0 left by the
  // initialiser would shift summer stamps by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A file's last-write time as local "%Y-%m-%d %H:%M:%S", worked out here on its own.
std::string local_modified_text(const fs::path& p) {
  // The file clock may count from another epoch than the system clock, so the time is converted
  // first and then cast to the duration that to_time_t accepts.
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm));
}

// The local "%Y%m%d-%H%M%S" stamps of this second and the next `count - 1`.
std::vector<std::string> stamps_from_now(int count) {
  std::vector<std::string> out;
  // The clock is read once, so the stamps are consecutive seconds even if the loop itself runs
  // across a second.
  const auto now = std::chrono::system_clock::now();
  for (int s = 0; s < count; ++s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    out.emplace_back(stamp, std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm));
  }
  return out;
}

// Gives each test its own folder tree. root_ comes first because the members after it are built
// from its path, and members are destroyed in reverse order, so it also goes last. Only books_ is
// created here; the data folder is merely named in the environment variable.
class BackupTest : public ::testing::Test {
 protected:
  testing::TempDir root_;
  testing::ScopedEnv data_env_{"QUILLORA_DATA_DIR", (root_ / "data").c_str()};
  fs::path books_ = root_ / "books";
  fs::path ledger_path_ = books_ / "home.db";
  void SetUp() override { fs::create_directories(books_); }
};

TEST_F(BackupTest, PlaintextArchiveHoldsOneStoredDatabaseEntryStampedLikeItsName) {
  auto database = open_migrated_ledger(ledger_path_);
  exec(*database, "INSERT INTO accounts (name, account_type) VALUES ('Checking', 'checking')");
  const fs::path folder = root_ / "new" / "nested";  // made with its parents
  // This mask removes just the write bits of group and others: a file created with 0666 would end
  // as 0644 and a folder created with 0777 as 0755. The 0600 and 0700 expected below therefore
  // have to come from the writer, not from the mask.
  testing::ScopedUmask mask(022);
  auto info = write_backup(*database, folder);
  ASSERT_TRUE(info.ok()) << info.error().display();

  EXPECT_EQ(info->full_path, (folder / info->file_name).native());
  EXPECT_EQ(std::set<std::string>{info->file_name}, names_in(folder));  // no staging copy, no .tmp
  EXPECT_EQ(fs::file_size(folder / info->file_name), info->size_bytes);
  EXPECT_EQ(local_modified_text(folder / info->file_name), info->modified);
  EXPECT_EQ(0600u, testing::mode_of(folder / info->file_name));
  EXPECT_EQ(0700u, testing::mode_of(folder));
  EXPECT_EQ(0700u, testing::mode_of(folder.parent_path()));
  ASSERT_TRUE(info->file_name.starts_with("home-") && info->file_name.ends_with(".zip"));
  ASSERT_TRUE(split_backup_name(info->file_name));

  const auto entries = read_zip(folder / info->file_name);
  ASSERT_EQ(1u, entries.size());
  // Dropping the four characters of ".zip" leaves the base name that the database entry shares
  // with its archive.
  EXPECT_EQ(info->file_name.substr(0, info->file_name.size() - 4) + ".db", entries[0].name);
  EXPECT_EQ(ZIP_CM_STORE, entries[0].method);
  ASSERT_GE(entries[0].data.size(), 16u);
  // A stored entry holds the file's bytes unchanged, so the header of an unencrypted database can
  // be read straight from the entry. The view is 16 bytes long, and the comparison includes that
  // length.
  EXPECT_EQ(db::kPlaintextHeader, std::string_view(reinterpret_cast<const char*>(entries[0].data.data()), 16));
  const std::time_t stamp = stamp_time(info->file_name, "home");
  // Classic ZIP times count in steps of two seconds, so a stamp ending in 59 cannot be held
  // exactly; the allowance of two seconds covers that.
  EXPECT_LE(std::abs(entries[0].mtime - stamp), 2);
}

TEST_F(BackupTest, EncryptedArchiveExtractedByUnzipOpensWithTheSameRows) {
  const fs::path key_file = db_envelope::key_file_path(ledger_path_);
  // The key file comes first because the ledger is then encrypted with the file key created along
  // with it. The password "pw" is needed again at the end to open the extracted copy.
  auto created = db_envelope::create_key_file(key_file, "pw");
  ASSERT_TRUE(created.ok()) << created.error().display();
  const db::FileKey key = created->file_key;
  auto database = open_migrated_ledger(ledger_path_, key);
  exec(*database, "INSERT INTO accounts (name, account_type) VALUES ('A', 'checking'), ('B', 'savings')");
  const auto ledger_key_bytes = read_file(key_file);

  const fs::path folder = root_ / "out";
  auto info = write_backup(*database, folder);
  ASSERT_TRUE(info.ok()) << info.error().display();
  const auto entries = read_zip(folder / info->file_name);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(entries[0].name + ".keyenv", entries[1].name);
  EXPECT_EQ(ZIP_CM_STORE, entries[1].method);
  ASSERT_EQ(db_envelope::kKeyFileSize, entries[1].data.size());
  for (size_t i = 0; i < entries[1].data.size(); ++i) {
    // Bytes 1 to 16 of the archived key file repeat the first 16 bytes of the archived database:
    // byte 1 equals database byte 0, and byte 16 equals database byte 15. Byte 0 and everything
    // from byte 17 on match the ledger's own key file. The archived key file thus belongs to this
    // particular copy.
    const unsigned char expected = (i >= 1 && i <= 16) ? entries[0].data[i - 1] : ledger_key_bytes[i];
    EXPECT_EQ(expected, entries[1].data[i]) << "byte " << i;
  }
  EXPECT_EQ(ledger_key_bytes, read_file(key_file));  // the ledger's own key file is untouched
  // Regular files readable and writable by their owner alone, once unzipped too.
  EXPECT_EQ(0100600u, entries[0].unix_mode);
  EXPECT_EQ(0100600u, entries[1].unix_mode);

  const fs::path extracted = root_ / "extracted";
  fs::create_directories(extracted);
  // An independent reader extracts the files, so the test needs unzip on the path. The result is 0
  // only if the command ran and reported success; its output is discarded.
  ASSERT_EQ(0, std::system(("unzip -q '" + (folder / info->file_name).native() + "' -d '" + extracted.native() +
                            "' >/dev/null 2>&1")
                               .c_str()));
  const fs::path copy = extracted / entries[0].name;
  const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(owner_only, fs::status(copy).permissions());
  EXPECT_EQ(owner_only, fs::status(db_envelope::key_file_path(copy)).permissions());
  // The key is recovered from the extracted key file and the password, not taken from the variable
  // above, which shows that the archive's two files are enough to open the copy.
  auto unwrapped = db_envelope::unwrap_with_password(db_envelope::key_file_path(copy), "pw");
  ASSERT_TRUE(unwrapped.ok()) << unwrapped.error().display();
  auto reopened = testing::open_test_database(copy, unwrapped.value());
  ASSERT_NE(nullptr, reopened);
  EXPECT_EQ(2, count_accounts(*reopened));
  EXPECT_TRUE(db::integrity_check(*reopened).value());
}

TEST_F(BackupTest, EncryptedLedgerWithoutItsKeyFileIsRefusedAndLeavesNothing) {
  // The ledger is opened with a key, but no key file is written beside it; that is the state the
  // writer has to refuse.
  auto database = open_migrated_ledger(ledger_path_, testing::test_key(3));
  const fs::path folder = root_ / "out";
  auto info = write_backup(*database, folder);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ("The key file " + (ledger_path_.native() + ".keyenv") +
                " is not beside this ledger, so a backup taken now could never be opened. Nothing has been backed "
                "up. An encrypted Quillora ledger is TWO files: the database and that key file. Put it back, then "
                "try again.",
            info.error().display());
  // Listing a missing folder would throw, so this also requires that the folder exists despite the
  // refusal, with nothing in it.
  EXPECT_TRUE(names_in(folder).empty());
}

// The large form, forced by a threshold of 0: both entries carry ZIP64
// information and readers still accept the archive.
TEST_F(BackupTest, Zip64FormForBothEntriesWhenTheCopyReachesTheThreshold) {
  const fs::path key_file = db_envelope::key_file_path(ledger_path_);
  auto created = db_envelope::create_key_file(key_file, "pw");
  ASSERT_TRUE(created.ok());
  auto database = open_migrated_ledger(ledger_path_, created->file_key);
  const fs::path folder = root_ / "out";
  auto info = write_backup(*database, folder, WriteOptions{0});
  ASSERT_TRUE(info.ok()) << info.error().display();
  const fs::path archive = folder / info->file_name;
  ASSERT_EQ(2u, read_zip(archive).size());
  EXPECT_EQ(0, std::system(("unzip -tq '" + archive.native() + "' >/dev/null 2>&1").c_str()));
  // Every local and central header announces version 4.5 and 0xFFFFFFFF sizes.
  const auto bytes = read_file(archive);
  int local = 0, central = 0;
  // Tries every offset, since headers can start anywhere. The furthest byte read is i + 24, so the
  // bound of 30, the fixed length of a local header, keeps all reads inside the file. In a central
  // header the version needed and both sizes lie two bytes later than in a local one, hence 6, 20
  // and 24 against 4, 18 and 22. Of each size only the lowest byte is compared.
  for (size_t i = 0; i + 30 < bytes.size(); ++i) {
    const bool is_local = bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 3 && bytes[i + 3] == 4;
    const bool is_central = bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2;
    if (is_local && bytes[i + 4] == 45 && bytes[i + 18] == 0xFF && bytes[i + 22] == 0xFF) ++local;
    if (is_central && bytes[i + 6] == 45 && bytes[i + 20] == 0xFF && bytes[i + 24] == 0xFF) ++central;
  }
  EXPECT_EQ(2, local);
  EXPECT_EQ(2, central);
}

TEST_F(BackupTest, StaleTemporariesOfTheNewStampAreReplacedAndRemoved) {
  auto database = open_migrated_ledger(ledger_path_);
  const fs::path folder = root_ / "out";
  fs::create_directories(folder);
  // Plant temporaries for this second and the next few; whichever stamp the writer takes, none survives.
  for (const std::string& stamp : stamps_from_now(3)) {
    std::ofstream(folder / ("home-" + stamp + ".db.tmp")) << "stale";
    std::ofstream(folder / ("home-" + stamp + ".zip.tmp")) << "stale";
  }
  auto info = write_backup(*database, folder);
  ASSERT_TRUE(info.ok()) << info.error().display();
  // The stamp is read back from the finished name, because the second may have changed between
  // planting and writing. The two temporaries carrying that stamp are the ones checked.
  const std::string base = info->file_name.substr(0, info->file_name.size() - 4);
  EXPECT_FALSE(fs::exists(folder / (base + ".db.tmp")));
  EXPECT_FALSE(fs::exists(folder / (base + ".zip.tmp")));
  EXPECT_EQ(1u, read_zip(folder / info->file_name).size());
}

TEST_F(BackupTest, AnArchiveThatCannotBeWrittenIsRefusedAndLeavesNoCopy) {
  auto database = open_migrated_ledger(ledger_path_);
  const fs::path folder = root_ / "out";
  fs::create_directories(folder);
  // A folder holding something at the temporary archive's name, whichever stamp the writer takes.
  const std::vector<std::string> stamps = stamps_from_now(5);
  for (const std::string& stamp : stamps) {
    // The inner folder keeps the outer one from being empty, so a plain remove cannot clear the
    // name, and opening it as a file for writing fails with "Is a directory". Five stamps leave
    // the writer several seconds in which it still meets a blocked name.
    fs::create_directories(folder / ("home-" + stamp + ".zip.tmp") / "blocker");
  }
  auto info = write_backup(*database, folder);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ("IO error: Is a directory", info.error().display());
  for (const auto& name : names_in(folder)) {
    EXPECT_TRUE(name.ends_with(".zip.tmp") && fs::is_directory(folder / name)) << name;  // no copy, no archive
  }
}

TEST_F(BackupTest, TwoBackupsAtOnceGetDifferentStampsAndCompleteArchives) {
  auto database = open_migrated_ledger(ledger_path_);
  exec(*database, "INSERT INTO accounts (name, account_type) VALUES ('Checking', 'checking')");
  const fs::path folder = root_ / "out";
  // Both results start as errors, so a thread that assigned nothing would fail the checks below.
  // Each thread writes its own variable, and both are read only after the joins.
  Result<BackupInfo> a = AppError::internal("unset"), b = AppError::internal("unset");
  std::thread t1([&] { a = write_backup(*database, folder); });
  std::thread t2([&] { b = write_backup(*database, folder); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a.ok()) << a.error().display();
  ASSERT_TRUE(b.ok()) << b.error().display();
  EXPECT_NE(a->file_name, b->file_name);
  // Stamps have a resolution of one second, so two simultaneous calls could pick the same name.
  // The folder must hold exactly the two archives, which also rules out temporaries left by either
  // thread.
  EXPECT_EQ((std::set<std::string>{a->file_name, b->file_name}), names_in(folder));
  EXPECT_EQ(1u, read_zip(folder / a->file_name).size());
  EXPECT_EQ(1u, read_zip(folder / b->file_name).size());
}

TEST_F(BackupTest, BackupFolderResolution) {
  auto database = open_migrated_ledger(ledger_path_);
  EXPECT_EQ(books_ / "backups", resolve_backup_dir(*database));
  // Writes the setting directly, because set_backup_dir refuses empty and relative paths and the
  // resolver's handling of them could not be reached through it.
  auto set = [&](std::string_view v) {
    ASSERT_TRUE(db::with_conn_mut(*database, [&](db::Connection& c) {
                  return db::set_setting(c, db::setting_keys::kBackupDir, v);
                }).ok());
  };
  set("");
  EXPECT_EQ(books_ / "backups", resolve_backup_dir(*database));
  set("relative/dir");  // never stored by set_backup_dir; ignored
  EXPECT_EQ(books_ / "backups", resolve_backup_dir(*database));
  set("/srv/backups");
  EXPECT_EQ(fs::path("/srv/backups"), resolve_backup_dir(*database));
}

// Adds an application state for the commands that work on the open ledger. Opening is a separate
// step, so a test can run with no ledger or change ledger_path_ first. state_ is destroyed before
// the base class's root_, and so before the temporary folder.
class BackupCommandsTest : public BackupTest {
 protected:
  void open(std::optional<db::FileKey> key = std::nullopt) { state_.install_database(open_migrated_ledger(ledger_path_, key)); }
  fs::path resolved_dir() {
    return state::with_db(state_, [](const db::Database& d) -> Result<fs::path> { return resolve_backup_dir(d); })
        .value();
  }
  // An empty optional leaves that field unset, which lets a test change one value and keep the
  // default behaviour for the other; with enabled unset, automatic backups still run.
  void save_config(std::optional<bool> enabled, std::optional<int32_t> retention) {
    app_config::AppConfig c;
    c.auto_backup_enabled = enabled;
    c.backup_retention = retention;
    ASSERT_TRUE(app_config::save_config(c).ok());
  }
  state::AppState state_;
};

TEST_F(BackupCommandsTest, SetBackupDirTrimsCreatesAndStores) {
  open();
  const fs::path chosen = root_ / "chosen" / "deep";
  // The trailing U+00A0 is a no-break space, two bytes in UTF-8, so trimming ASCII blanks alone
  // would leave it in the folder's name.
  ASSERT_TRUE(set_backup_dir(state::lazy_db(state_), "  \t" + chosen.native() + " \u00a0").ok());
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(chosen, resolved_dir());

  // The blank string trims to an empty one, and an empty path is not absolute, so all three values
  // end in the same error.
  for (std::string bad : {"backups", "", "   "}) {
    auto r = set_backup_dir(state::lazy_db(state_), bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ("Validation error: Directory must be absolute", r.error().display());
  }
  // The refused values must not have replaced the folder stored earlier.
  EXPECT_EQ(chosen, resolved_dir());
}

TEST_F(BackupCommandsTest, CommandsWithoutALedger) {
  const fs::path chosen = root_ / "made-anyway";
  // open() has not been called, so the state holds no database. The lazy handle lets the command
  // start its work and fail only when it asks for the ledger.
  auto r = set_backup_dir(state::lazy_db(state_), chosen.native());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Not initialized: Database not open", r.error().display());
  EXPECT_TRUE(fs::is_directory(chosen));  // created before the ledger is consulted
  EXPECT_FALSE(state::with_db(state_, create_backup).ok());
  EXPECT_FALSE(state::with_db(state_, list_backups).ok());
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());  // silent
}

TEST_F(BackupCommandsTest, ListingShowsTheLedgersBackupsNewestFirst) {
  open();
  EXPECT_TRUE(state::with_db(state_, list_backups).value().empty());  // folder missing
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  // All names share one stamp, so the order expected below can come only from the files' times of
  // 1, 2 and 3 hours ago.
  const std::string s = "20250101-000000";
  touch(folder / ("Home-" + s + ".ZIP"), std::chrono::hours(1));
  touch(folder / ("home-" + s + ".db"), std::chrono::hours(3));
  touch(folder / ("quillora-" + s + ".zip"), std::chrono::hours(2));
  for (const std::string& other : std::vector<std::string>{"home-2025.zip", "home-" + s + ".zip.tmp", "homework-" + s + ".zip",
                            "home-" + s + ".db-wal", "notes.txt"}) {
    // With an age of zero these are newer than the real backups, so any that slipped through would
    // come first and shift every index below.
    touch(folder / other, std::chrono::hours(0));
  }
  auto listed = state::with_db(state_, list_backups);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  ASSERT_EQ(3u, listed->size());
  EXPECT_EQ("Home-" + s + ".ZIP", (*listed)[0].file_name);
  EXPECT_EQ("quillora-" + s + ".zip", (*listed)[1].file_name);
  EXPECT_EQ("home-" + s + ".db", (*listed)[2].file_name);
  EXPECT_EQ((folder / ("Home-" + s + ".ZIP")).native(), (*listed)[0].full_path);
  // touch writes a single byte.
  EXPECT_EQ(1u, (*listed)[0].size_bytes);
  // The text runs from year down to second, so comparing it as a string puts the later time
  // higher.
  EXPECT_GT((*listed)[0].modified, (*listed)[1].modified);
}

TEST_F(BackupCommandsTest, AutoBackupRightAfterAManualOneDoesNothing) {
  open();
  auto manual = state::with_db(state_, create_backup);
  ASSERT_TRUE(manual.ok()) << manual.error().display();
  const fs::path folder = books_ / "backups";
  const auto before = names_in(folder);
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  // The manual backup is recent enough to stand in for the automatic one, so the folder must be
  // exactly as before, with nothing added or removed.
  EXPECT_EQ(before, names_in(folder));
}

TEST_F(BackupCommandsTest, AutoBackupOffDoesNothing) {
  open();
  save_config(false, std::nullopt);
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  // Not even the folder is made, so the switch takes effect before any work on disk.
  EXPECT_FALSE(fs::exists(books_ / "backups"));
}

TEST_F(BackupCommandsTest, AutoBackupTidiesAndPrunesToTheRetention) {
  open();
  // The limit of 2 includes the backup about to be made: the new one takes the first place and s3,
  // 30 hours old, the second. The copies of s2 and s1, 40 and 50 hours old, fall outside it.
  save_config(std::nullopt, 2);
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  const std::string s1 = "20240101-000000", s2 = "20240102-000000", s3 = "20240103-000000";
  touch(folder / ("home-" + s3 + ".zip"), std::chrono::hours(30));  // newest older: kept
  touch(folder / ("home-" + s2 + ".db"), std::chrono::hours(40));   // pruned with its key file
  touch(folder / ("home-" + s2 + ".db.keyenv"), std::chrono::hours(40));
  touch(folder / ("home-" + s2 + ".db-wal"), std::chrono::hours(40));  // companion: kept while its db exists
  touch(folder / ("HOME-" + s1 + ".zip"), std::chrono::hours(50));     // pruned
  touch(folder / ("home-" + s1 + ".db-wal"), std::chrono::hours(50));  // orphaned: removed
  touch(folder / ("home-" + s1 + ".db.tmp-shm"), std::chrono::hours(50));
  touch(folder / ("home-" + s1 + ".zip.tmp"), std::chrono::hours(50));
  touch(folder / ("home-" + s1 + ".db.tmp"), std::chrono::hours(50));
  touch(folder / ("quillora-" + s1 + ".zip"), std::chrono::hours(60));  // another prefix: never pruned
  touch(folder / "notes.txt", std::chrono::hours(60));

  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  auto names = names_in(folder);
  std::string fresh;
  for (const auto& n : names) {
    // The new name is not known beforehand, so it is found by elimination: a lower-case "home-"
    // archive whose stamp begins with 2 and is not the planted s3.
    if (n.starts_with("home-2") && n.ends_with(".zip") && n != "home-" + s3 + ".zip") fresh = n;
  }
  ASSERT_FALSE(fresh.empty());
  // The "-wal" file of s2 outlives its pruned database. Leftovers are therefore swept while that
  // database still exists; a sweep after the pruning would find the file orphaned and remove it.
  EXPECT_EQ((std::set<std::string>{fresh, "home-" + s3 + ".zip", "home-" + s2 + ".db-wal", "quillora-" + s1 + ".zip",
                                   "notes.txt"}),
            names);
}

// Two ledgers in one folder share its backup folder; "home-old" backups
// begin with "home-" but belong to the other ledger.
TEST_F(BackupCommandsTest, AnotherLedgersBackupsAreNotPrunedWithThisOnes) {
  open();
  save_config(std::nullopt, 2);
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  const std::vector<std::string> theirs = {"home-old-20240101-000000.zip", "home-old-20240102-000000.db",
                                           "home-old-20240102-000000.db.keyenv"};
  // At 50 hours these are the oldest files in the folder, so a match on "home-" alone would make
  // them the first to be pruned.
  for (const std::string& name : theirs) touch(folder / name, std::chrono::hours(50));
  touch(folder / "home-20240103-000000.zip", std::chrono::hours(30));  // kept: with the new one, two of home's

  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  const auto names = names_in(folder);
  // Three files of the other ledger, the planted backup of this one and the new archive make five.
  EXPECT_EQ(5u, names.size());
  for (const std::string& name : theirs) EXPECT_TRUE(names.count(name)) << name;
  EXPECT_TRUE(names.count("home-20240103-000000.zip"));
}

TEST_F(BackupCommandsTest, AnotherLedgersRecentBackupDoesNotSkipThisOnes) {
  open();
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  touch(folder / "home-old-20240102-000000.zip", std::chrono::hours(1));
  touch(folder / "home-20240101-000000.zip", std::chrono::hours(48));
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  // Two planted files and the new archive. Had the hour-old "home-old" file counted as this
  // ledger's, the run would have been skipped and only two would remain; the ledger's own
  // 48-hour-old backup is too old to cause that.
  EXPECT_EQ(3u, names_in(folder).size());
}

TEST_F(BackupCommandsTest, RetentionBelowOneKeepsOne) {
  open();
  // A limit of -5 acts as 1: taken literally it would leave no room even for the backup just made.
  save_config(std::nullopt, -5);
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  touch(folder / "home-20240101-000000.zip", std::chrono::hours(48));
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  const auto names = names_in(folder);
  ASSERT_EQ(1u, names.size());
  // The single survivor must be the new archive, not the planted one.
  EXPECT_NE("home-20240101-000000.zip", *names.begin());
}

// An extracted backup opened where it lies, with its folder as the backup
// folder: its own engine files are not leftovers.
// A manual backup killed part-way leaves its staging copy, that copy's journal and its
// unfinished archive; the next manual backup takes them away, not only the one at unlock.
TEST_F(BackupCommandsTest, CreateBackupSweepsWhatAKilledBackupLeft) {
  open();
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  const std::string s1 = "20240101-000000";
  const std::vector<std::string> left = {"home-" + s1 + ".db.tmp", "home-" + s1 + ".db.tmp-journal",
                                         "home-" + s1 + ".zip.tmp"};
  for (const std::string& name : left) touch(folder / name, std::chrono::hours(1));
  // "homework" begins with "home" but has no dash after it, so it must not be taken for a leftover
  // of this ledger.
  touch(folder / "homework-20240101-000000.zip.tmp", std::chrono::hours(1));  // another ledger's
  auto made = state::with_db(state_, create_backup);
  ASSERT_TRUE(made.ok()) << made.error().display();
  EXPECT_EQ((std::set<std::string>{made->file_name, "homework-20240101-000000.zip.tmp"}), names_in(folder));
}

TEST_F(BackupCommandsTest, OpenLedgersOwnCompanionsAreNeverRemoved) {
  // Has to be set before open(), which reads the path. The ledger's stem is now
  // "home-20240101-000000", so its own file name looks like a stamped plain copy.
  ledger_path_ = books_ / "home-20240101-000000.db";
  open();
  ASSERT_TRUE(set_backup_dir(state::lazy_db(state_), books_.native()).ok());
  const fs::path wal = books_ / "home-20240101-000000.db-wal";
  const fs::path shm = books_ / "home-20240101-000000.db-shm";
  // The database stays open in state_, so both engine files must be present now; otherwise the
  // checks after the backup would prove nothing.
  ASSERT_TRUE(fs::exists(wal));
  ASSERT_TRUE(fs::exists(shm));
  // The first stamp belongs to the ledger's stem and the second to the backup, which makes this a
  // real leftover of the open ledger, to be removed from among files that must stay.
  touch(books_ / "home-20240101-000000-20240101-000000.zip.tmp", std::chrono::hours(50));
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  EXPECT_TRUE(fs::exists(wal));
  EXPECT_TRUE(fs::exists(shm));
  EXPECT_TRUE(fs::exists(ledger_path_));
  EXPECT_FALSE(fs::exists(books_ / "home-20240101-000000-20240101-000000.zip.tmp"));
  // Only the new archive is listed, although the ledger's own .db file lies in the same folder.
  EXPECT_EQ(1u, state::with_db(state_, list_backups).value().size());
}

TEST_F(BackupCommandsTest, AFutureBackupDoesNotBlockTheAutomaticOne) {
  open();
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  touch(folder / "home-20990101-000000.zip", std::chrono::hours(-48));
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  // The file dated two days ahead must not count as a recent backup, so a second one appears
  // beside it.
  EXPECT_EQ(2u, names_in(folder).size());
}

// A backup whose time lies in the future (a clock that was set wrong) sorts
// first; the backup just made must still survive the pruning it triggers.
TEST_F(BackupCommandsTest, TheNewBackupIsNeverPrunedBehindAFutureOne) {
  open();
  // With room for a single backup, sorting by time alone would keep the file from the future and
  // delete the archive just written.
  save_config(std::nullopt, 1);
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  touch(folder / "home-20990101-000000.zip", std::chrono::hours(-48));
  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  const auto names = names_in(folder);
  ASSERT_EQ(1u, names.size());
  EXPECT_NE("home-20990101-000000.zip", *names.begin());
  EXPECT_TRUE(split_backup_name(*names.begin()));
}

// A backup extracted where it lies and opened is a ledger of the user's, not
// an old plain copy, even though its name reads as one.
TEST_F(BackupCommandsTest, ARecentlyOpenedLedgerNamedLikeAPlainCopyIsNotPruned) {
  open();
  save_config(std::nullopt, 1);
  const fs::path folder = books_ / "backups";
  fs::create_directories(folder);
  const fs::path extracted = folder / "home-20240101-000000.db";
  touch(extracted, std::chrono::hours(50));
  touch(db_envelope::key_file_path(extracted), std::chrono::hours(50));
  touch(folder / "home-20240102-000000.zip", std::chrono::hours(40));  // pruned
  // This record is what sets the extracted file apart from an old plain copy, so it has to be made
  // before the automatic backup prunes.
  ASSERT_TRUE(app_config::record_recent_file(extracted).ok());

  EXPECT_TRUE(auto_backup_on_unlock(state::lazy_db(state_)).ok());
  const auto names = names_in(folder);
  // The new archive, the extracted database and its key file remain. The planted archive is pruned
  // although it is ten hours newer than the extracted files, so age is not what spares them.
  EXPECT_EQ(3u, names.size());
  EXPECT_TRUE(fs::exists(extracted));
  EXPECT_TRUE(fs::exists(db_envelope::key_file_path(extracted)));
  EXPECT_FALSE(fs::exists(folder / "home-20240102-000000.zip"));
}

}  // namespace
}  // namespace quillora::services::backup
