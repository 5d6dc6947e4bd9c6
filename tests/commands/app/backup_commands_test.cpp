/*
 * Sends the backup commands through the dispatcher, first with no ledger open and then against
 * real files. The fixture starts closed, so a test calls open_ledger() itself before it chooses a
 * folder and makes a backup. Names, sizes and times are not fixed, so a record is checked against
 * the file system and a second answer.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

class BackupCommandsDispatchTest : public testing::DispatchTest {
 protected:
  BackupCommandsDispatchTest() : DispatchTest(testing::LedgerAtStart::kClosed) {}
};

TEST_F(BackupCommandsDispatchTest, WithoutALedger) {
  EXPECT_EQ("Not initialized: Database not open", call("create_backup").error());
  EXPECT_EQ("Not initialized: Database not open", call("list_backups").error());
  // With no ledger open the automatic backup has nothing to do and answers null, where the two
  // commands above report an error.
  const Answer automatic = call("auto_backup_on_unlock");
  EXPECT_TRUE(automatic.ok);
  EXPECT_EQ("null", automatic.json);
  // The path is checked before the ledger, so a relative folder gets its own error even here.
  EXPECT_EQ("Validation error: Directory must be absolute", call("set_backup_dir", R"({"dir": "relative"})").error());
}

TEST_F(BackupCommandsDispatchTest, CreateThenListAnswersTheSameRecord) {
  open_ledger();
  const fs::path folder = dir() / "chosen";
  const Answer set = call("set_backup_dir", nlohmann::json{{"dir", folder.native()}}.dump());
  ASSERT_TRUE(set.ok) << set.json;
  EXPECT_EQ("null", set.json);

  const Answer created = call("create_backup");
  ASSERT_TRUE(created.ok) << created.json;
  // ordered_json keeps the keys as they stand in the text; plain json would sort them and hide
  // their order.
  const auto record = nlohmann::ordered_json::parse(created.json);
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ((std::vector<std::string>{"fileName", "fullPath", "sizeBytes", "modified"}), keys);
  EXPECT_EQ((folder / record["fileName"].get<std::string>()).native(), record["fullPath"].get<std::string>());
  EXPECT_EQ(fs::file_size(record["fullPath"].get<std::string>()), record["sizeBytes"].get<uint64_t>());

  const Answer listed = call("list_backups");
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(nlohmann::ordered_json::array({record}), nlohmann::ordered_json::parse(listed.json));
}

TEST_F(BackupCommandsDispatchTest, AppStatusReportsTheOpenLedgersBackupFolder) {
  EXPECT_TRUE(nlohmann::json::parse(call("get_app_status").json)["backupDir"].is_null());
  open_ledger();
  const fs::path folder = dir() / "chosen";
  ASSERT_TRUE(call("set_backup_dir", nlohmann::json{{"dir", folder.native()}}.dump()).ok);
  EXPECT_EQ(folder.native(), nlohmann::json::parse(call("get_app_status").json)["backupDir"].get<std::string>());
}

}  // namespace
}  // namespace quillora::commands
