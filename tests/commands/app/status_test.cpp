/*
 * Checks what the status command reports from the config file and the migration slot, and how a
 * ledger is judged encrypted from the files on disk. The inputs are written straight to temporary
 * folders or into the state, and no ledger is opened. The fixture points QUILLORA_DATA_DIR at a
 * fresh folder, so a saved config affects only its own test.
 */
#include "commands/app/status.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/app/app_fixture.h"
#include "services/app/app_config/app_config.h"

namespace quillora::commands::app {
namespace {

namespace fs = std::filesystem;
using testing::AppCommandTest;
using services::ledger_open::AppStatus;
using services::ledger_open::ledger_is_encrypted;

// Replaces earlier content, so one path can be rewritten from step to step. The explicit length
// lets NUL bytes through.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(LedgerIsEncryptedTest, NeedsAKeyFileAndANonPlaintextHeader) {
  testing::TempDir dir;
  const fs::path ledger = dir / "l.db";
  const fs::path key_file = dir / "l.db.keyenv";
  EXPECT_FALSE(ledger_is_encrypted(ledger));
  write_file(key_file, "k");
  EXPECT_FALSE(ledger_is_encrypted(ledger)) << "no ledger file";
  // With no header to read, the key file alone decides.
  write_file(ledger, "");
  EXPECT_TRUE(ledger_is_encrypted(ledger)) << "empty file with a key file";
  // The length is given because the literal contains a NUL: 15 characters, the NUL and 13 more
  // make 29. Without it the string would end before the NUL that completes the 16-byte SQLite
  // header.
  write_file(ledger, std::string("SQLite format 3\0 and the rest", 29));
  EXPECT_FALSE(ledger_is_encrypted(ledger)) << "plaintext header";
  write_file(ledger, "0123456789abcdef and the rest");
  EXPECT_TRUE(ledger_is_encrypted(ledger));
  // The ledger's bytes stay the same; only the key file goes, and that is enough to change the
  // answer.
  fs::remove(key_file);
  EXPECT_FALSE(ledger_is_encrypted(ledger));
}

class AppStatusTest : public AppCommandTest {};

TEST_F(AppStatusTest, ConfigSettingsAreReportedWithRetentionRaisedToOne) {
  // Values below one are reported as 1, so 0 and -3 both give 1, while 30 is reported unchanged.
  for (const auto& [stored, reported] : std::vector<std::pair<int32_t, int64_t>>{{0, 1}, {-3, 1}, {1, 1}, {30, 30}}) {
    services::app_config::AppConfig config;
    config.backup_retention = stored;
    config.auto_backup_enabled = false;
    config.auto_sync_enabled = false;
    config.db_path = ledger.string();
    ASSERT_TRUE(services::app_config::save_config(config).ok());
    const AppStatus s = get_app_status(state).value();
    EXPECT_EQ(s.backup_retention, reported) << stored;
    EXPECT_FALSE(s.auto_backup_enabled);
    EXPECT_FALSE(s.auto_sync_enabled);
    EXPECT_EQ(s.db_path, ledger.string());
  }
}

TEST_F(AppStatusTest, DamagedConfigFileFailsTheCommand) {
  // A config that can't be parsed is an error, not a reason to fall back to default settings.
  write_file(data_dir / "quillora.config.json", "{not json");
  auto s = get_app_status(state);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), error::ErrorKind::kInternal);
  EXPECT_EQ(s.error().display().rfind("Internal error: Invalid config file: ", 0), 0u) << s.error().display();
}

TEST_F(AppStatusTest, MigrationNoteIsReported) {
  state.migration.set_recovery_note("Something needs attention.");
  EXPECT_EQ(get_app_status(state).value().migration_recovery_error, "Something needs attention.");
}

}  // namespace
}  // namespace quillora::commands::app
