// Unlocking a plaintext ledger converts it; what the unlock does when the
// conversion fails before and after it touched the files beside the ledger.
#include <gtest/gtest.h>

#include "commands/app/app_fixture.h"
#include "commands/app/ledger.h"
#include "commands/app/recovery.h"
#include "commands/app/status.h"
#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/recovery.h"
#include "state/app_state.h"

namespace quillora::commands::app {
namespace {

namespace fs = std::filesystem;
namespace cv = services::conversion;
using namespace quillora::testing::conversion;
using testing::AppCommandTest;
using testing::error_text;
using services::ledger_open::AppStatus;

// Begins with a plaintext ledger that is selected but not yet unlocked, so the first
// unlock_database of a test runs the conversion. Fault hooks act at named points inside that
// unlock.
class UnlockConversionTest : public AppCommandTest {
 protected:
  void SetUp() override {
    make_plaintext_ledger(ledger);
    ASSERT_EQ(error_text(set_db_path(ledger.string(), state)), "");
  }
  LedgerContent open_content() {
    LedgerContent content;
    // The content leaves through the captured variable; the bool is returned only to give the
    // callback a Result. If the read fails, the content stays empty.
    auto read = state::with_db(state, [&](const db::Database& database) -> Result<bool> {
      content = read_content(database);
      return database.has_file_key();
    });
    EXPECT_TRUE(read.ok());
    return content;
  }
  // Also false when the read itself fails, so a plaintext result is checked together with
  // open_content().
  bool open_is_encrypted() {
    auto encrypted = state::with_db(state, [](const db::Database& d) -> Result<bool> { return d.has_file_key(); });
    return encrypted.ok() && *encrypted;
  }
};

TEST_F(UnlockConversionTest, ConvertsInstallsAndTidiesTheKeptCopy) {
  std::optional<AppStatus> during;
  {
    // The hook runs while unlock_database is still at work, which is the moment to see the Busy
    // state from outside: the status command must answer, and a lock must be refused.
    ScopedFaultHook hook([&](cv::FaultPoint point, const cv::FaultContext&) {
      if (point != cv::FaultPoint::kCopyExported) return;
      during = get_app_status(state).value();
      EXPECT_EQ(error_text(lock_database(state)), "Validation error: " + std::string(state::kMigrationBusyText));
    });
    ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  }
  // Shows that the hook was reached; otherwise the checks inside it would have passed by never
  // running.
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->migration_active);
  EXPECT_FALSE(during->is_unlocked);

  EXPECT_EQ(state.migration.read_state(), state::MigrationState::kIdle);
  EXPECT_TRUE(open_is_encrypted());
  EXPECT_EQ(open_content(), expected_content());
  EXPECT_FALSE(get_app_status(state).value().migration_active);
  // The plaintext original went with the tidy step of the same unlock.
  ASSERT_EQ(error_text(lock_database(state)), "");
  // Comparing the full list of names also catches a leftover marker or working copy. The ledger is
  // locked first because SQLite can keep files of its own beside an open database.
  EXPECT_EQ(names_in(ledgers.path()), (std::vector<std::string>{"ledger.db", "ledger.db.keyenv"}));
}

TEST_F(UnlockConversionTest, AFailureBeforeTheMarkerOpensThePlaintextLedgerAndTriesAgainNextTime) {
  {
    ScopedFaultHook hook([&](cv::FaultPoint point, const cv::FaultContext& context) {
      // Removing a row makes the copy differ from the original, so the conversion fails before its
      // marker is written and the original can still be opened.
      if (point == cv::FaultPoint::kCopyRewrapped) run_on_copy(context, "DELETE FROM transactions WHERE id = 1;");
    });
    ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  }
  EXPECT_EQ(state.migration.read_state(), state::MigrationState::kIdle);
  EXPECT_FALSE(open_is_encrypted());
  // The deleted row is still here, since the hook changed only the copy.
  EXPECT_EQ(open_content(), expected_content());
  // A ledger left in plaintext has no file key, and a recovery key can't be set up for it.
  EXPECT_EQ(error_text(generate_recovery_key(std::nullopt, state)),
            "Quillora couldn't set up a recovery key for this ledger.");

  ASSERT_EQ(error_text(lock_database(state)), "");
  // The hook ended with its block, so this unlock converts without interference.
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  EXPECT_TRUE(open_is_encrypted());
  EXPECT_EQ(open_content(), expected_content());
}

TEST_F(UnlockConversionTest, AFailureAfterTheMarkerKeepsTheLedgerClosedUntilTheNextStart) {
  const fs::path sidecar = ledger.string() + "-wal";
  {
    ScopedFaultHook hook([&](cv::FaultPoint point, const cv::FaultContext&) {
      // Even an empty "-wal" file beside the ledger stops the change at this point. With the
      // marker already written, the unlock no longer falls back to opening the plaintext ledger.
      if (point == cv::FaultPoint::kMarkerWritten) write_file(sidecar, "");
    });
    // The unlock that was interrupted answers the bare sentence; the later refusals come from the
    // guard and carry the "Validation error: " prefix.
    EXPECT_EQ(error_text(unlock_database(kPassword, state)), std::string(state::kMigrationInterruptedText));
  }
  EXPECT_EQ(state.migration.read_state(), state::MigrationState::kInterrupted);
  EXPECT_FALSE(state.is_unlocked());
  const std::string refused = "Validation error: " + std::string(state::kMigrationInterruptedText);
  EXPECT_EQ(error_text(unlock_database(kPassword, state)), refused);
  EXPECT_EQ(error_text(lock_database(state)), refused);
  EXPECT_EQ(error_text(initialize_database(kPassword, std::nullopt, state)), refused);
  EXPECT_EQ(error_text(set_db_path(ledger.string(), state)), refused);
  EXPECT_EQ(error_text(unlock_with_recovery_key("0000-0000-0000-0000-0000-0000-0000-0000", state)), refused);

  // The next start finishes the verified change once nothing holds the ledger.
  fs::remove(sidecar);
  // A second state begins Idle, as a restarted program would, and finds the same ledger through
  // the shared data folder. The first state stays Interrupted.
  state::AppState restarted;
  cv::settle_interrupted_change_at_start(restarted.migration);
  EXPECT_EQ(restarted.migration.read_state(), state::MigrationState::kIdle);
  // A note would mean that the settlement left something for the user to look at.
  EXPECT_FALSE(restarted.migration.read_recovery_note().has_value());
  ASSERT_EQ(error_text(unlock_database(kPassword, restarted)), "");
  auto encrypted = state::with_db(restarted, [](const db::Database& d) -> Result<bool> { return d.has_file_key(); });
  ASSERT_TRUE(encrypted.ok());
  EXPECT_TRUE(*encrypted);
  ASSERT_EQ(error_text(lock_database(restarted)), "");
  EXPECT_EQ(names_in(ledgers.path()), (std::vector<std::string>{"ledger.db", "ledger.db.keyenv"}));
}

TEST_F(UnlockConversionTest, AnAmbiguousLeftoverIsReportedInTheStatusAndTheUnlockStillRuns) {
  // No start-up settlement runs in this test, so the note checked below comes from the unlock
  // itself.
  write_file(ledgers / "ledger.migrating.verified", "junk");
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  const AppStatus s = get_app_status(state).value();
  ASSERT_TRUE(s.migration_recovery_error.has_value());
  // The search from position 0 gives 0 only when the note begins with this text; what follows it
  // is left open.
  EXPECT_EQ(s.migration_recovery_error->rfind((ledgers / "ledger.migrating.verified").string() +
                                                   " is not a file Quillora wrote, or is damaged.",
                                               0),
            0u);
  // The conversion wrote over the stray marker and removed it when done.
  EXPECT_TRUE(open_is_encrypted());
  EXPECT_FALSE(fs::exists(ledgers / "ledger.migrating.verified"));
}

}  // namespace
}  // namespace quillora::commands::app
