/*
 * Pins down how the JSON config is parsed, written and used to choose which ledger opens. The
 * fixture points the environment into a temporary folder, so loading and saving never touch the
 * user's own files. Functions that change a setting or the recent list rewrite the stored file,
 * and the tests load it again to see the effect. The ledger is resolved from an absolute
 * configured path, then from the recent files, then from a default; the one resolved cannot be
 * taken off the recent list.
 */
#include "services/app/app_config/app_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "support/scoped_env.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::services::app_config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Gives an empty string when the file cannot be opened.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Replaces what was there, but does not create missing folders.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A data directory and a home of their own.
class ConfigTest : public ::testing::Test {
 protected:
  fs::path config_file() const { return data_ / std::string(kConfigFileName); }
  void write_config(std::string_view text) {
    // The fixture leaves the data folder uncreated, so that tests without this call start as a
    // first run does.
    fs::create_directories(data_);
    write(config_file(), text);
  }
  // Creates the file, because resolving and listing depend on whether a ledger is present on disk.
  fs::path touch(const std::string& name) {
    const fs::path p = files_ / name;
    write(p, "x");
    return p;
  }

  // Must stay first: the paths below are built from it, and the environment guards from the paths.
  testing::TempDir root_;
  fs::path data_ = root_ / "data";
  fs::path files_ = [this] {
    fs::create_directories(root_ / "files");
    return root_ / "files";
  }();
  ScopedEnv data_env_{"QUILLORA_DATA_DIR", data_.c_str()};
  ScopedEnv home_env_{"HOME", (root_ / "home").c_str()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(ConfigTest, NoFileGivesDefaults) {
  auto c = load_config();
  ASSERT_TRUE(c.ok());
  // The fields themselves stay unset. The accessors below supply the defaults, so a stored choice
  // can still be told from none.
  EXPECT_EQ(AppConfig{}, *c);
  EXPECT_TRUE(c->auto_backup());
  EXPECT_EQ(14, c->retention());
  EXPECT_TRUE(c->auto_sync());
}

TEST_F(ConfigTest, WritesTheExactFormWithNullsAndNoFinalNewline) {
  ASSERT_TRUE(save_config(AppConfig{}).ok());
  // Unset fields are written as null rather than left out, and an empty list stays on one line.
  EXPECT_EQ(
      "{\n"
      "  \"dbPath\": null,\n"
      "  \"backupDir\": null,\n"
      "  \"autoBackupEnabled\": null,\n"
      "  \"backupRetention\": null,\n"
      "  \"autoSyncEnabled\": null,\n"
      "  \"recentFiles\": []\n"
      "}",
      read(config_file()));

  // Covers what could change on the way through the file: quotes need escapes, "é" is written as
  // plain UTF-8, and a retention of -3 is stored as it is, although the accessor reads it as 1.
  AppConfig c;
  c.db_path = "/home/u/Ledger \"A\".db";
  c.backup_dir = "/b";
  c.auto_backup_enabled = false;
  c.backup_retention = -3;
  c.auto_sync_enabled = true;
  c.recent_files = {{"/home/u/é.db", "2026-12-15T10:00:00.123+01:00"}};
  ASSERT_TRUE(save_config(c).ok());
  EXPECT_EQ(
      "{\n"
      "  \"dbPath\": \"/home/u/Ledger \\\"A\\\".db\",\n"
      "  \"backupDir\": \"/b\",\n"
      "  \"autoBackupEnabled\": false,\n"
      "  \"backupRetention\": -3,\n"
      "  \"autoSyncEnabled\": true,\n"
      "  \"recentFiles\": [\n"
      "    {\n"
      "      \"path\": \"/home/u/é.db\",\n"
      "      \"lastOpened\": \"2026-12-15T10:00:00.123+01:00\"\n"
      "    }\n"
      "  ]\n"
      "}",
      read(config_file()));
  auto back = load_config();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(c, *back);
  EXPECT_EQ(1, back->retention());  // stored below 1 counts as 1
}

TEST(ParseConfig, AcceptedForms) {
  const struct {
    const char* text;
    std::optional<int32_t> retention;
    size_t recent;
  } good[] = {
      {R"({})", std::nullopt, 0},
      {R"({"backupRetention": -5})", -5, 0},
      {R"({"backupRetention": 0, "recentFiles": []})", 0, 0},
      {R"({"backupRetention": 2147483647})", 2147483647, 0},
      {R"({"backupRetention": -2147483648})", std::numeric_limits<int32_t>::min(), 0},
      {R"({"backupRetention": null, "dbPath": null})", std::nullopt, 0},
      {R"({"unknown": {"dbPath": 1, "dbPath": 2}, "other": [1, "x"], "BackupRetention": "x"})", std::nullopt, 0},
      {R"([null, null, true, 7, false, [["/a.db", "t"], {"path": "/b.db", "lastOpened": "t", "x": 1}]])", 7, 2},
      {R"({"recentFiles": [{"lastOpened": "t", "path": "/a.db"}], "backupRetention": 3})", 3, 1},
  };
  // Keys match by exact case, so "BackupRetention" is unknown, and unknown keys are skipped even
  // with duplicates inside. An array is read by position in the order the file is written: its
  // fourth element, 7, is the retention and its sixth the recent files. A recent file may itself
  // be a pair or an object.
  for (const auto& g : good) {
    auto c = parse_config(g.text);
    ASSERT_TRUE(c.ok()) << g.text << ": " << c.error().display();
    EXPECT_EQ(g.retention, c->backup_retention) << g.text;
    EXPECT_EQ(g.recent, c->recent_files.size()) << g.text;
  }
}

TEST(ParseConfig, RefusedForms) {
  const char* bad[] = {
      R"({"backupRetention": 2147483648})",
      R"({"backupRetention": -2147483649})",
      R"({"backupRetention": 2.5})",
      R"({"backupRetention": "14"})",
      R"({"dbPath": "/a.db", "dbPath": "/b.db"})",
      R"({"recentFiles": [{"path": "/a", "path": "/b", "lastOpened": "t"}]})",
      R"({"recentFiles": null})",
      R"({"recentFiles": [{"path": "/a"}]})",
      R"({"recentFiles": [["/a"]]})",
      R"({"autoSyncEnabled": 1})",
      R"({"dbPath": 5})",
      R"([null, null, true, 7, false])",
      R"([null, null, true, 7, false, [], 1])",
      R"([null, null, true, 7, false, null])",
      R"("text")",
      R"({"dbPath": )",
      "",
  };
  // The two large numbers lie one step outside the int32 range. A known key given twice is
  // refused, unlike one inside an unknown value. recentFiles may be missing, as an accepted form
  // shows, but not null. The array form needs exactly six elements, so five and seven both fail.
  for (const char* text : bad) {
    auto c = parse_config(text);
    ASSERT_FALSE(c.ok()) << text;
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // parser's detail open.
    EXPECT_EQ(0u, c.error().display().rfind("Internal error: Invalid config file: ", 0)) << c.error().display();
  }
}

TEST_F(ConfigTest, LoadFailuresKeepTheirForms) {
  // The byte FF is never valid UTF-8, so the file fails as unreadable text, an IO error. The next
  // case is readable JSON of the wrong shape and is reported as an internal error instead.
  write_config("{\"dbPath\": \"/a\xff.db\"}");
  auto c = load_config();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(error::ErrorKind::kIo, c.error().kind());

  write_config("[1, 2]");
  c = load_config();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(error::ErrorKind::kInternal, c.error().kind());
}

TEST_F(ConfigTest, SaveRemovesAStaleTmpAndLeavesNone) {
  fs::create_directories(data_);
  // Stands for a save that was interrupted; the leftover must neither block the next save nor
  // survive it.
  write(data_ / "quillora.config.json.tmp", "half-written");
  ASSERT_TRUE(update_auto_sync_settings(false).ok());
  EXPECT_FALSE(fs::exists(data_ / "quillora.config.json.tmp"));
  EXPECT_EQ(false, load_config()->auto_sync_enabled);
}

TEST_F(ConfigTest, FailedRenameRemovesTheTmpAndReportsIo) {
  fs::create_directories(config_file() / "in-the-way");  // a non-empty folder where the file goes
  // The temporary file can be written, but a file cannot be renamed over a folder. The error is
  // that of the rename, and the temporary file must be gone afterwards.
  Result<void> r = save_config(AppConfig{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error::ErrorKind::kIo, r.error().kind());
  EXPECT_EQ("IO error: Is a directory", r.error().display());
  EXPECT_FALSE(fs::exists(data_ / "quillora.config.json.tmp"));
}

TEST_F(ConfigTest, SaveIsOwnerOnlyAndNeverWritesThroughALinkAtTheTmp) {
  fs::create_directories(data_);
  const fs::path elsewhere = root_ / "elsewhere.txt";
  write(elsewhere, "elsewhere");
  fs::create_symlink(elsewhere, data_ / "quillora.config.json.tmp");
  // Under this mask an ordinary new file would be 0644, so 0600 has to come from the save itself.
  testing::ScopedUmask mask(022);
  ASSERT_TRUE(save_config(AppConfig{}).ok());
  EXPECT_EQ(0600u, testing::mode_of(config_file()));
  EXPECT_EQ("elsewhere", read(elsewhere));
  EXPECT_FALSE(fs::is_symlink(config_file()));
  // With no mask at all, any wider mode asked for at creation would show. This save also replaces
  // an existing file, which must end up just as narrow.
  testing::ScopedUmask open(0);
  ASSERT_TRUE(save_config(AppConfig{}).ok());
  EXPECT_EQ(0600u, testing::mode_of(config_file()));
}

TEST_F(ConfigTest, FirstRecordOnMissingFileWritesNullsAndOneEntry) {
  ASSERT_TRUE(record_recent_file(files_ / "a.db").ok());
  const std::string text = read(config_file());
  EXPECT_NE(std::string::npos, text.find("\"dbPath\": null,\n  \"backupDir\": null,\n  \"autoBackupEnabled\": null,\n"
                                         "  \"backupRetention\": null,\n  \"autoSyncEnabled\": null,\n"));
  auto c = load_config();
  ASSERT_EQ(1u, c->recent_files.size());
  EXPECT_EQ((files_ / "a.db").native(), c->recent_files[0].path);
  // Local time with a numeric offset, not "Z"; the fraction has 3, 6 or 9 digits or is absent.
  EXPECT_TRUE(std::regex_match(c->recent_files[0].last_opened,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
      << c->recent_files[0].last_opened;
}

TEST_F(ConfigTest, RecentFilesNewestFirstDeduplicatedAndCappedAtTen) {
  // Eleven records leave l10 down to l1, as l0 falls off the end. Recording l5 again moves it to
  // the front without adding an entry. L5 differs by case, so it is new and pushes out l1, which
  // leaves l2 last.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(record_recent_file(files_ / ("l" + std::to_string(i) + ".db")).ok());
  ASSERT_TRUE(record_recent_file(files_ / "l5.db").ok());
  ASSERT_TRUE(record_recent_file(files_ / "L5.db").ok());  // another file on Linux
  const auto recent = load_config()->recent_files;
  std::vector<std::string> names;
  for (const auto& r : recent) names.push_back(fs::path(r.path).filename().native());
  EXPECT_EQ((std::vector<std::string>{"L5.db", "l5.db", "l10.db", "l9.db", "l8.db", "l7.db", "l6.db", "l4.db",
                                      "l3.db", "l2.db"}),
            names);
}

TEST_F(ConfigTest, ResolveDbPathOrder) {
  const fs::path documents_default = root_ / "home" / "Documents" / "Quillora" / "quillora.db";
  const fs::path legacy = data_ / "quillora.db";
  // Nothing configured: the overridden data directory's default.
  EXPECT_EQ(legacy, *resolve_db_path());
  {
    // Without the override the default moves to the Documents folder under HOME. XDG_DATA_HOME is
    // set as well, so that the search for a legacy ledger stays inside the temporary folder.
    ScopedEnv no_override("QUILLORA_DATA_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (root_ / "xdg").c_str());
    EXPECT_EQ(documents_default, *resolve_db_path());
    EXPECT_EQ(documents_default, *default_db_path());
    // A present legacy ledger in the data directory beats the default.
    const fs::path xdg_legacy = root_ / "xdg" / "Quillora" / "Quillora" / "data" / "quillora.db";
    fs::create_directories(xdg_legacy.parent_path());
    write(xdg_legacy, "x");
    EXPECT_EQ(xdg_legacy, *resolve_db_path());
  }
  // Recent files: the newest absolute one that is present.
  const fs::path present = touch("present.db");
  AppConfig c;
  // The first entry is skipped as relative and the second as missing, so the third is chosen
  // although it is the oldest.
  c.recent_files = {{"relative.db", "t"}, {(files_ / "gone.db").native(), "t"}, {present.native(), "t"}};
  ASSERT_TRUE(save_config(c).ok());
  EXPECT_EQ(present, *resolve_db_path());
  // A relative dbPath is skipped but kept; an absolute one wins even when missing.
  c.db_path = "relative/ledger.db";
  ASSERT_TRUE(save_config(c).ok());
  EXPECT_EQ(present, *resolve_db_path());
  // Changing one setting rewrites the whole file, so the dbPath that resolving ignores must still
  // come through unchanged.
  ASSERT_TRUE(update_auto_sync_settings(true).ok());
  EXPECT_EQ("relative/ledger.db", load_config()->db_path);
  ASSERT_TRUE(set_config_db_path(files_ / "missing.db").ok());
  EXPECT_EQ(files_ / "missing.db", *resolve_db_path());
}

TEST_F(ConfigTest, ListRecentFilesMarksPresenceAndTheActiveLedger) {
  const fs::path a = touch("a.db");
  const fs::path b = files_ / "b.db";
  // b is recorded first and never created on disk; a follows, so it heads the list. With no dbPath
  // set, a is also the newest present entry, which makes it the active one.
  ASSERT_TRUE(record_recent_file(b).ok());
  ASSERT_TRUE(record_recent_file(a).ok());
  AppConfig c = *load_config();
  c.recent_files.push_back({"relative.db", "t"});
  ASSERT_TRUE(save_config(c).ok());
  auto list = list_recent_files();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(3u, list->size());
  EXPECT_EQ(a.native(), (*list)[0].path);
  EXPECT_TRUE((*list)[0].exists);
  EXPECT_TRUE((*list)[0].is_active);
  EXPECT_FALSE((*list)[1].exists);
  EXPECT_FALSE((*list)[1].is_active);
  EXPECT_FALSE((*list)[2].exists);
}

TEST_F(ConfigTest, RemoveRecentFileRefusesTheLedgerToOpen) {
  const fs::path a = touch("a.db");
  const fs::path b = touch("b.db");
  ASSERT_TRUE(record_recent_file(b).ok());
  ASSERT_TRUE(record_recent_file(a).ok());  // a resolves as active
  Result<void> r = remove_recent_file(a.native());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Validation error: " + std::string(kRemoveActiveRefusal), r.error().display());

  ASSERT_TRUE(set_config_db_path(b).ok());  // configured, but the refusal of the resolved one comes first
  EXPECT_FALSE(remove_recent_file(b.native()).ok());
  // forget_recent_file refuses the resolved ledger as well.
  EXPECT_FALSE(forget_recent_file(b.native()).ok());
  // a may go now, because the configured path made b the resolved ledger. One entry is left, which
  // is b.
  ASSERT_TRUE(remove_recent_file(a.native()).ok());
  ASSERT_EQ(1u, load_config()->recent_files.size());

  const std::string before = read(config_file());
  // Removing a path that is not listed succeeds and leaves the file the same byte for byte.
  ASSERT_TRUE(remove_recent_file((files_ / "never-listed.db").native()).ok());
  EXPECT_EQ(before, read(config_file()));
}

TEST_F(ConfigTest, AutoBackupSettingsRefuseRetentionBelowOneWithoutTouchingTheFile) {
  for (int32_t retention : {0, -1}) {
    Result<void> r = update_auto_backup_settings(true, retention);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ("Validation error: Retention must be at least 1", r.error().display());
  }
  // The value is checked before anything is saved, so a refused call does not even create the
  // file.
  EXPECT_FALSE(fs::exists(config_file()));
  ASSERT_TRUE(update_auto_backup_settings(false, 30).ok());
  auto c = load_config();
  EXPECT_EQ(false, c->auto_backup_enabled);
  EXPECT_EQ(30, c->backup_retention);
  // Only the two backup fields are set; the sync setting stays unset rather than being filled with
  // its default.
  EXPECT_EQ(std::nullopt, c->auto_sync_enabled);
}

}  // namespace
}  // namespace quillora::services::app_config
