/*
 * Exercises the calls that create, unlock and switch ledgers, together with the migration slot
 * that can block them. An install callback receives each opened ledger and stores it, so tests can
 * count installs and inspect what was handed over. Creating a ledger comes first, because the
 * unlock calls take no path and depend on the one already configured. The refusal tests check both
 * the message and that nothing was installed or closed.
 */
#include "services/session/ledger_open/session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "services/app/app_config/app_config.h"
#include "support/result_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::services::ledger_open {
namespace {

namespace fs = std::filesystem;
using testing::error_text;

constexpr const char* kPassword = "correct horse";

// The open paths with a migration slot of their own and an install that
// only records what it was handed.
class SessionTest : public ::testing::Test {
 protected:
  // Moves the ledger into installed, which keeps its database open. Tests clear the vector to
  // close it before they open the same file again.
  Install recorder() {
    return [this](OpenedLedger opened) {
      EXPECT_NE(opened.database, nullptr);
      installed.push_back(std::move(opened));
    };
  }
  Result<void> create() { return initialize_database(migration, recorder(), kPassword, ledger.string()); }

  testing::TempDir data_dir;
  // Declared after data_dir because it takes its path. It points the data folder at a temporary
  // one, so the configured ledger path is kept apart from the real user's.
  testing::ScopedEnv data_env{"QUILLORA_DATA_DIR", data_dir.path().c_str()};
  testing::TempDir ledgers;
  fs::path ledger = ledgers / "ledger.db";
  state::Migration migration;
  std::vector<OpenedLedger> installed;
};

TEST_F(SessionTest, EachOpenPathInstallsOnceAndOnlyTheUnlocksCarryAForwardSkewWarning) {
  ASSERT_EQ(error_text(create()), "");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_FALSE(installed[0].forward_skew.has_value());
  installed.clear();  // closes the new ledger

  ASSERT_EQ(error_text(unlock_database(migration, recorder(), kPassword)), "");
  ASSERT_EQ(installed.size(), 1u);
  // Present but empty: an unlock reports the check even when it finds nothing, whereas creating a
  // ledger leaves the field unset.
  EXPECT_EQ(installed[0].forward_skew, std::vector<std::string>{});
  EXPECT_TRUE(installed[0].auto_entered.entered.empty() && installed[0].auto_entered.held.empty());
}

TEST_F(SessionTest, RefusedOpenPathsInstallNothing) {
  const std::string busy = "Validation error: " + std::string(state::kMigrationBusyText);
  struct Case {
    const char* name;
    std::function<Result<void>()> run;
    std::string error;
  };
  ASSERT_EQ(error_text(create()), "");
  installed.clear();
  const std::vector<Case> cases = {
      {"wrong password", [&] { return unlock_database(migration, recorder(), "wrong password"); },
       "Invalid password or database is corrupted"},
      {"second ledger at the same path",
       [&] { return initialize_database(migration, recorder(), kPassword, ledger.string()); },
       "Validation error: Database already exists. Use unlock_database instead."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(c.run()), c.error) << c.name;
    EXPECT_TRUE(installed.empty()) << c.name;
  }

  // An empty result means the slot was taken. It is held to the end of the test, so each call
  // below must report busy. "ABCD" gets that answer too, so the slot is looked at before the
  // recovery key.
  ASSERT_FALSE(migration.try_begin().has_value());
  EXPECT_EQ(error_text(unlock_database(migration, recorder(), kPassword)), busy);
  EXPECT_EQ(error_text(unlock_with_recovery_key(migration, recorder(), "ABCD")), busy);
  EXPECT_EQ(error_text(initialize_database(migration, recorder(), kPassword, std::nullopt)), busy);
  EXPECT_EQ(error_text(set_db_path(migration, false, ledger.string())), busy);
  bool closed = false;
  EXPECT_EQ(error_text(open_db_file(migration, [&] { closed = true; }, ledger.string())), busy);
  // The busy check has to come before the close callback, or the user would lose the open ledger
  // and get no other.
  EXPECT_FALSE(closed);
  EXPECT_TRUE(installed.empty());
}

TEST_F(SessionTest, OpenDbFileClosesTheOpenLedgerOnlyForAFileItWillOpen) {
  ASSERT_EQ(error_text(create()), "");
  int closes = 0;
  auto close = [&] { ++closes; };
  EXPECT_EQ(error_text(open_db_file(migration, close, "relative.db")), "Validation error: Path must be absolute");
  // The upper-case extension shows that archives are recognised whatever the case of ".zip".
  const fs::path archive = ledgers / "ledger-backup.ZIP";
  std::ofstream(archive) << "zip";
  EXPECT_EQ(error_text(open_db_file(migration, close, archive.string())),
            "Validation error: " + archive.string() +
                " is a backup archive. Extract it first, then open the .db file from inside it.");
  EXPECT_EQ(closes, 0);
  // The surrounding spaces are trimmed: the open succeeds, closes the current ledger once and
  // stores the clean path.
  EXPECT_EQ(error_text(open_db_file(migration, close, " " + ledger.string() + " ")), "");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(app_config::resolve_db_path().value(), ledger);
  // The flag says that a database is open, and that alone refuses the change, even to the path
  // already configured.
  EXPECT_EQ(error_text(set_db_path(migration, true, ledger.string())),
            "Validation error: Lock the database before changing the path");
}

}  // namespace
}  // namespace quillora::services::ledger_open
