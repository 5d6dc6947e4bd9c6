#include "commands/app/backup_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/command_support.h"
#include "db/migrate.h"
#include "services/migration_fixups/migration_fixups.h"
#include "state/app_state.h"
#include "support/db_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::commands {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

class BackupCommandsDispatchTest : public ::testing::Test {
 protected:
  Answer call(const std::string& name, const std::string& payload = "{}") {
    auto pc = testing::make_call(name, payload);
    auto fut = std::move(pc.future);
    EXPECT_TRUE(dispatcher_.dispatch(std::move(pc.call))) << name;
    runtime_.run_all();
    return fut.get();
  }

  void open_ledger() {
    auto database = testing::open_test_database(ledger_, std::nullopt, 0);
    ASSERT_TRUE(db::run_migrations(*database, services::migration_fixups::standard_fixups()).ok());
    state_.install_database(std::move(database));
  }

  testing::TempDir root_;
  testing::ScopedEnv data_env_{"QUILLORA_DATA_DIR", (root_ / "data").c_str()};
  fs::path ledger_ = root_ / "home.db";
  state::AppState state_;
  testing::DeferredRuntime runtime_;
  Dispatcher dispatcher_{&state_, &runtime_};
};

TEST_F(BackupCommandsDispatchTest, WithoutALedger) {
  EXPECT_EQ("Not initialized: Database not open", call("create_backup").error());
  EXPECT_EQ("Not initialized: Database not open", call("list_backups").error());
  const Answer automatic = call("auto_backup_on_unlock");
  EXPECT_TRUE(automatic.ok);
  EXPECT_EQ("null", automatic.json);
  EXPECT_EQ("Validation error: Directory must be absolute", call("set_backup_dir", R"({"dir": "relative"})").error());
}

TEST_F(BackupCommandsDispatchTest, CreateThenListAnswersTheSameRecord) {
  open_ledger();
  const fs::path folder = root_ / "chosen";
  const Answer set = call("set_backup_dir", nlohmann::json{{"dir", folder.native()}}.dump());
  ASSERT_TRUE(set.ok) << set.json;
  EXPECT_EQ("null", set.json);

  const Answer created = call("create_backup");
  ASSERT_TRUE(created.ok) << created.json;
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
  const fs::path folder = root_ / "chosen";
  ASSERT_TRUE(call("set_backup_dir", nlohmann::json{{"dir", folder.native()}}.dump()).ok);
  EXPECT_EQ(folder.native(), nlohmann::json::parse(call("get_app_status").json)["backupDir"].get<std::string>());
}

}  // namespace
}  // namespace quillora::commands
