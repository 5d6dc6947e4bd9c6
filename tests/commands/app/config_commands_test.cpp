/*
 * Calls the configuration commands by name and compares their JSON answers as text, which also
 * pins the key order. What a command stores is read back through the config functions, and what
 * the take commands hand out is first put straight into the state, so no ledger is needed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/app/state_commands.h"
#include "services/app/app_config/app_config.h"
#include "state/app_state.h"
#include "support/dispatch_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::commands {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// The dispatcher over a state of its own and a data directory of its own.
class AppCommandsTest : public ::testing::Test {
 protected:
  Answer call(const std::string& name, const std::string& payload = "{}") { return commands_.call(name, payload); }

  // Members are built from top to bottom: the directory exists before the variable points into it,
  // and the state before the caller that holds its address.
  testing::TempDir root_;
  testing::ScopedEnv data_env_{"QUILLORA_DATA_DIR", (root_ / "data").c_str()};
  state::AppState state_;
  testing::CommandCaller commands_{&state_};
};

TEST_F(AppCommandsTest, ListRecentFilesAnswersEntriesInStoredOrder) {
  EXPECT_EQ("[]", call("list_recent_files").json);
  const fs::path a = root_ / "a.db";
  std::ofstream(a) << "x";
  services::app_config::AppConfig c;
  // Only the first path exists on disk, which sets `exists` apart. a.db is answered as active
  // although no db_path is set here. The times come back as stored, including the half second.
  c.recent_files = {{a.native(), "2026-12-15T10:00:00+01:00"}, {"/nowhere/b.db", "2026-12-14T09:00:00.5+01:00"}};
  ASSERT_TRUE(services::app_config::save_config(c).ok());
  const Answer ans = call("list_recent_files");
  ASSERT_TRUE(ans.ok) << ans.json;
  EXPECT_EQ("[{\"path\":\"" + a.native() +
                "\",\"lastOpened\":\"2026-12-15T10:00:00+01:00\",\"exists\":true,\"isActive\":true},"
                "{\"path\":\"/nowhere/b.db\",\"lastOpened\":\"2026-12-14T09:00:00.5+01:00\",\"exists\":false,"
                "\"isActive\":false}]",
            ans.json);
}

TEST_F(AppCommandsTest, RemoveRecentFileRefusesTheActiveLedger) {
  const fs::path a = root_ / "a.db";
  std::ofstream(a) << "x";
  // Recording a file as recent is enough to make it the active one, which is what the refusal
  // below rests on.
  ASSERT_TRUE(services::app_config::record_recent_file(a).ok());
  EXPECT_EQ("Validation error: That is the file Quillora is set to open. Switch to another file first, then remove "
            "this one from the list.",
            call("remove_recent_file", "{\"path\": \"" + a.native() + "\"}").error());
  // A path that is not on the list is no error; the answer is the same null as for a removal.
  EXPECT_EQ("null", call("remove_recent_file", "{\"path\": \"/not/listed.db\"}").json);
}

TEST_F(AppCommandsTest, SettingsCommandsStoreTheirSwitches) {
  EXPECT_EQ("null", call("update_auto_backup_settings", "{\"enabled\": false, \"retention\": 5}").json);
  EXPECT_EQ("null", call("update_auto_sync_settings", "{\"enabled\": false}").json);
  // Both answers were null, so only loading the config again shows that the values were stored.
  auto c = services::app_config::load_config();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(false, c->auto_backup_enabled);
  EXPECT_EQ(5, c->backup_retention);
  EXPECT_EQ(false, c->auto_sync_enabled);
}

TEST_F(AppCommandsTest, TakeCommandsAnswerOnceThenEmptyValues) {
  state::AutoEnterReport report;
  report.entered.push_back({3, 11, "2026-12-01", "Rent", -950.5});
  report.held.push_back({4, "Gym", "Account is closed"});
  state_.set_auto_enter_result(report);
  EXPECT_EQ(
      "{\"entered\":[{\"billId\":3,\"transactionId\":11,\"date\":\"2026-12-01\",\"payee\":\"Rent\",\"amount\":-950.5}],"
      "\"held\":[{\"billId\":4,\"payee\":\"Gym\",\"reason\":\"Account is closed\"}]}",
      call("take_auto_enter_result").json);
  // The first call emptied the slot. The answer keeps its shape with two empty lists and does not
  // turn into null.
  EXPECT_EQ("{\"entered\":[],\"held\":[]}", call("take_auto_enter_result").json);

  EXPECT_EQ("[]", call("take_forward_skew_warning").json);
  state_.set_forward_skew_warning({"0032_a", "0033_b"});
  EXPECT_EQ("[\"0032_a\",\"0033_b\"]", call("take_forward_skew_warning").json);
  EXPECT_EQ("[]", call("take_forward_skew_warning").json);
}

}  // namespace
}  // namespace quillora::commands
