/*
 * Exercises the commands that create, unlock, lock and switch a ledger, mostly by calling them on
 * one AppState and comparing error texts, where an empty text means success. The usual path is
 * initialize_database, which leaves the ledger open, then lock_database and unlock_database.
 * Between those, set_db_path and open_db_file change which ledger is configured, and a later call
 * without a path uses that one. Several tests also look at the disk, because a refused command
 * must leave the files as they were.
 */
#include "commands/app/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "commands/app/status.h"
#include "commands/json_writer.h"
#include "commands/app/app_fixture.h"
#include "db/access.h"
#include "db/database.h"
#include "platform/dialogs.h"
#include "platform/file_grants.h"
#include "services/app/app_config/app_config.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "state/app_state.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands::app {
namespace {

namespace fs = std::filesystem;
using testing::AppCommandTest;
using testing::error_text;
using services::ledger_open::AppStatus;

constexpr const char* kPassword = "correct horse";

class LedgerCommandsTest : public AppCommandTest {
 protected:
  // A failed ASSERT_EQ here leaves only this helper and not the calling test.
  void create_ledger() { ASSERT_EQ(error_text(initialize_database(kPassword, ledger.string(), state)), ""); }
  AppStatus status() {
    auto s = get_app_status(state);
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? s.value() : AppStatus{};
  }
};

// On the page's hosts a page bug cannot point the ledger or its backups anywhere: the
// ledger and backup commands take only what a dialog chose this session, a recent file,
// or the program's own default places.
TEST_F(LedgerCommandsTest, OnThePagesHostsOnlyChosenPathsReachTheLedgerCommands) {
  // The page switch and the grants are set through free functions and would carry over into later
  // tests. The destructor resets both, even when an ASSERT leaves the test early.
  struct PageHost {
    PageHost() {
      platform::clear_file_grants();
      platform::set_page_names_paths(true);
    }
    ~PageHost() {
      platform::set_page_names_paths(false);
      platform::clear_file_grants();
    }
  } page_host;
  const std::string refused = "Validation error: Choose this file again with the file picker.";
  const std::string folder_refused = "Validation error: Choose this folder again with the folder picker.";
  testing::CommandCaller commands(&state);
  const fs::path typed = ledgers / "typed.db";
  const fs::path picked = ledgers / "picked.db";

  EXPECT_EQ(commands.call("initialize_database", {{"password", kPassword}, {"path", typed.string()}}).error(),
            refused);
  // The refusal has to come before any file is made.
  EXPECT_FALSE(fs::exists(typed));
  // Creating, configuring and opening follow one rule: a path that no dialog returned is refused.
  EXPECT_EQ(commands.call("set_db_path", {{"newPath", typed.string()}}).error(), refused);
  EXPECT_EQ(commands.call("open_db_file", {{"path", ledger.string()}}).error(), refused);

  // A save dialog's choice makes the new ledger; it joins the recent files.
  platform::ScriptedDialogs dialogs({nlohmann::json(picked.string()), nlohmann::json((ledgers / "mine").string()),
                                     nlohmann::json((ledgers / "read-only").string())});
  // Each show() uses up the next scripted answer: picked.db, then mine, then read-only, so a
  // show() added in between would shift the rest. This dialog proposes typed.db but returns
  // picked.db, and the returned path is the one the next call may use.
  ASSERT_TRUE(dialogs.show(platform::DialogKind::save, {{"defaultPath", typed.string()}}).ok());
  ASSERT_TRUE(commands.call("initialize_database", {{"password", kPassword}, {"path", picked.string()}}).ok);

  // Backups: the folder picker's choice or the default beside the ledger, nothing else.
  EXPECT_EQ(commands.call("set_backup_dir", {{"dir", (ledgers / "elsewhere").string()}}).error(), folder_refused);
  EXPECT_FALSE(fs::exists(ledgers / "elsewhere"));
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {{"directory", true}}).ok());
  EXPECT_TRUE(commands.call("set_backup_dir", {{"dir", (ledgers / "mine").string()}}).ok);
  EXPECT_TRUE(commands.call("set_backup_dir", {{"dir", (ledgers / "backups").string()}}).ok);
  // The dialog returns read-only as a file choice, because `directory` is false. A chosen file
  // does not count as a chosen folder.
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {{"directory", false}}).ok());
  EXPECT_EQ(commands.call("set_backup_dir", {{"dir", (ledgers / "read-only").string()}}).error(), folder_refused);

  // A recent file and the default ledger path need no dialog of this session.
  ASSERT_TRUE(commands.call("lock_database").ok);
  // Drops the grant for picked.db. Otherwise the next call would pass on that grant and show
  // nothing about recent files.
  platform::clear_file_grants();
  EXPECT_TRUE(commands.call("open_db_file", {{"path", picked.string()}}).ok);
  const fs::path home = services::app_config::default_db_path().value();
  // Allowed at this point because open_db_file only selects a file and leaves no ledger open.
  EXPECT_TRUE(commands.call("set_db_path", {{"newPath", home.string()}}).ok);

  // Without a page (--stdio) any absolute path is taken.
  platform::set_page_names_paths(false);
  // The same path was refused at the top; only the switch has changed since.
  EXPECT_TRUE(commands.call("set_db_path", {{"newPath", typed.string()}}).ok);
}

TEST_F(LedgerCommandsTest, FreshDataDirectoryGivesTheDefaultStatus) {
  const fs::path suggested = services::app_config::default_db_path().value();
  // The whole answer is compared as text, so the path is first turned into a quoted and escaped
  // JSON string. With nothing configured, dbPath and suggestedNewDbPath are both this default.
  const std::string p = nlohmann::json(db::path_to_string(suggested)).dump();
  EXPECT_EQ(to_json_text(status()),
            "{\"dbExists\":false,\"dbPath\":" + p + ",\"isUnlocked\":false,\"backupDir\":null,"
            "\"autoBackupEnabled\":true,\"backupRetention\":14,\"autoSyncEnabled\":true,\"suggestedNewDbPath\":" +
                p +
                ",\"recoveryAvailable\":false,\"recoveryKeyState\":null,\"migrationRecoveryError\":null,"
                "\"migrationActive\":false}");
}

TEST_F(LedgerCommandsTest, FirstRunMakesTheLedgerAndItsKeyFileAndOpensIt) {
  // Neither `new` nor `folder` exists yet, so the first run has to make them, and it trims the
  // blanks around the path.
  const fs::path nested = ledgers / "new" / "folder" / "ledger.db";
  ASSERT_EQ(error_text(initialize_database(kPassword, "  " + nested.string() + " ", state)), "");
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_EQ(fs::file_size(services::db_envelope::key_file_path(nested)), 193u);

  const AppStatus s = status();
  EXPECT_TRUE(s.db_exists);
  EXPECT_EQ(s.db_path, nested.string());
  EXPECT_TRUE(s.is_unlocked);
  EXPECT_TRUE(s.recovery_available);
  EXPECT_EQ(s.recovery_key_state, "unset");

  auto recent = services::app_config::load_config().value().recent_files;
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].path, nested.string());
  auto report = state.take_auto_enter_result();
  // The slot is filled although a new ledger has no bills: a value means that the report was set,
  // not that something was entered.
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->entered.empty() && report->held.empty());
}

TEST_F(LedgerCommandsTest, InitializeRefusals) {
  // A relative path changes nothing.
  EXPECT_EQ(error_text(initialize_database(kPassword, std::string("relative/ledger.db"), state)),
            "Validation error: Path must be absolute");
  // A short password is refused after the path has become the configured one.
  EXPECT_EQ(error_text(initialize_database("abcde", ledger.string(), state)),
            "Validation error: Password must be at least 6 characters");
  // The refused call has already stored its path, and that is where the blank path below finds the
  // ledger to create.
  EXPECT_EQ(services::app_config::resolve_db_path().value(), ledger);
  EXPECT_FALSE(fs::exists(ledger));
  // A blank path means the configured one.
  ASSERT_EQ(error_text(initialize_database(kPassword, std::string("   "), state)), "");
  EXPECT_TRUE(fs::exists(ledger));
  // No path at all also means the configured one. A file is there by now, so creating is refused.
  EXPECT_EQ(error_text(initialize_database(kPassword, std::nullopt, state)),
            "Validation error: Database already exists. Use unlock_database instead.");
}

TEST_F(LedgerCommandsTest, LockEmptiesTheSlotAndLedgerCommandsSayNotOpen) {
  create_ledger();
  // Planted here, so that the empty slot after the lock is the lock's doing.
  state.set_forward_skew_warning({"099_future"});
  ASSERT_EQ(error_text(lock_database(state)), "");
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_FALSE(state.take_forward_skew_warning().has_value());

  const std::string not_open = "Not initialized: Database not open";
  testing::CommandCaller commands(&state);
  EXPECT_EQ(commands.call("generate_recovery_key").error(), not_open);
  EXPECT_EQ(commands.call("acknowledge_recovery_key").error(), not_open);
  EXPECT_EQ(commands.call("dismiss_recovery_key_nudge").error(), not_open);
  // This password is long enough to be accepted, so the answer can only come from the closed
  // ledger.
  EXPECT_EQ(commands.call("reset_password_after_recovery", R"({"newPassword": "new password"})").error(), not_open);

  const AppStatus s = status();
  EXPECT_FALSE(s.is_unlocked);
  EXPECT_TRUE(s.recovery_available);
  // The key state is reported only while the ledger is open; that recovery is available can be
  // told from a locked one too.
  EXPECT_FALSE(s.recovery_key_state.has_value());
  // Locking with nothing open is fine.
  EXPECT_EQ(error_text(lock_database(state)), "");
}

TEST_F(LedgerCommandsTest, UnlockOpensWithTheRightPasswordOnly) {
  EXPECT_EQ(error_text(set_db_path(ledger.string(), state)), "");
  EXPECT_EQ(error_text(unlock_database(kPassword, state)), "Not found: No database found. Initialize one first.");
  // Creating refuses an existing file, so success here also shows that the failed unlock left none
  // behind.
  create_ledger();
  ASSERT_EQ(error_text(lock_database(state)), "");
  EXPECT_EQ(error_text(unlock_database("wrong password", state)), "Invalid password or database is corrupted");
  EXPECT_FALSE(state.is_unlocked());
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  EXPECT_TRUE(state.is_unlocked());
  EXPECT_TRUE(state.take_auto_enter_result().has_value());
  EXPECT_EQ(status().recovery_key_state, "unset");
}

TEST_F(LedgerCommandsTest, UnlockRecalculatesTheAccountsWhoseBalancesLagAndWritesNoOther) {
  create_ledger();
  // Stored balances that lag the rows, as they do once a future-dated row's day arrives.
  auto seeded = state::with_db(state, [](const db::Database& database) {
    return db::with_conn_mut(database, [](db::Connection& conn) -> Result<void> {
      // Account 1 has rows of 100 and -30 but stored balances of 0 and no running balances, so the
      // unlock has work to do. Account 2 agrees with its one row of 5, and its old updated_at is
      // there to show whether the unlock wrote to it.
      QTRY(conn.execute_batch(
          "INSERT INTO accounts (id, name, account_type) VALUES (1, 'Checking', 'checking');"
          "INSERT INTO transactions (account_id, date, payee, amount) VALUES (1, '2020-01-02', 'Pay', 100.0);"
          "INSERT INTO transactions (account_id, date, payee, amount) VALUES (1, '2020-01-03', 'Shop', -30.0);"
          "UPDATE accounts SET current_balance = 0, balance_through_today = 0;"
          "UPDATE transactions SET balance_after = NULL;"
          // An account in step with its rows, last changed long ago.
          "INSERT INTO accounts (id, name, account_type, current_balance, balance_through_today, updated_at) "
          "VALUES (2, 'Savings', 'savings', 5.0, 5.0, '2001-02-03 04:05:06');"
          "INSERT INTO transactions (account_id, date, payee, amount, balance_after) "
          "VALUES (2, '2020-01-02', 'Interest', 5.0, 5.0);"));
      return error::ok();
    });
  });
  ASSERT_TRUE(seeded.ok()) << seeded.error().display();
  // The rows went into a ledger that was already open, so it takes a new unlock to set off the
  // recalculation.
  ASSERT_EQ(error_text(lock_database(state)), "");
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");

  auto read = state::with_db(state, [](const db::Database& database) {
    return db::with_conn(database, [](db::Connection& conn) -> Result<std::vector<double>> {
      std::vector<double> values;
      values.push_back(QTRY(conn.query_row("SELECT current_balance FROM accounts WHERE id = 1", {},
                                           [](const db::Row& r) { return r.get<double>(0); })));
      values.push_back(QTRY(conn.query_row("SELECT balance_through_today FROM accounts WHERE id = 1", {},
                                           [](const db::Row& r) { return r.get<double>(0); })));
      values.push_back(QTRY(conn.query_row("SELECT balance_after FROM transactions WHERE payee = 'Shop'", {},
                                           [](const db::Row& r) { return r.get<double>(0); })));
      return values;
    });
  });
  ASSERT_TRUE(read.ok()) << read.error().display();
  // 100 - 30 = 70 is the current balance. It is the same through today, since both dates are past,
  // and the same after Shop, the later of the two rows.
  EXPECT_EQ(read.value(), (std::vector<double>{70.0, 70.0, 70.0}));
  auto untouched = state::with_db(state, [](const db::Database& database) {
    return db::with_conn(database, [](db::Connection& conn) {
      return conn.query_row("SELECT updated_at FROM accounts WHERE id = 2", {},
                            [](const db::Row& r) { return r.get<std::string>(0); });
    });
  });
  ASSERT_TRUE(untouched.ok()) << untouched.error().display();
  EXPECT_EQ(untouched.value(), "2001-02-03 04:05:06");
}

TEST_F(LedgerCommandsTest, PlaintextLedgerIsConvertedAtUnlockAndRefusesARecoveryKeyBefore) {
  {
    // The block closes this connection before the program opens the file. SQLite writes a new file
    // only at the first change, so a table is made and dropped again to leave a valid, unencrypted
    // database with no tables in it.
    auto conn = db::Connection::open(ledger, db::kWriterOpenFlags);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE scratch (x INTEGER); DROP TABLE scratch;").ok());
  }
  ASSERT_EQ(error_text(set_db_path(ledger.string(), state)), "");
  // The password of this unlock becomes the password of the encrypted ledger, so the length rule
  // of a first run applies.
  EXPECT_EQ(error_text(unlock_database("abc", state)), "Validation error: Password must be at least 6 characters");
  // The refused unlock has converted nothing: recovery becomes available only once the ledger is
  // encrypted.
  EXPECT_FALSE(status().recovery_available);
  EXPECT_EQ(error_text(unlock_with_recovery_key("0000-0000-0000-0000-0000-0000-0000-0000", state)),
            "This database isn't encrypted, so recovery keys don't apply to it. Open it with your master password.");
  // The unlock converts it: from then on it is an encrypted ledger.
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  const AppStatus s = status();
  EXPECT_TRUE(s.is_unlocked);
  EXPECT_TRUE(s.recovery_available);
  EXPECT_EQ(s.recovery_key_state, "unset");
  EXPECT_FALSE(s.migration_active);
}

std::string file_bytes(const fs::path& p) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator promises no order, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Another program's database picked in Open must stay that program's: no
// schema of ours, no conversion, not one byte or mode bit changed.
TEST_F(LedgerCommandsTest, AnotherProgramsDatabaseIsRefusedAndLeftUntouched) {
  const fs::path foreign = ledgers / "places.sqlite";
  {
    auto conn = db::Connection::open(foreign, db::kWriterOpenFlags);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);"
                                    "INSERT INTO moz_places (url) VALUES ('https://example.org/');")
                    .ok());
  }
  // Group and others may read the file, so any tightening of its mode would show in the comparison
  // at the end.
  fs::permissions(foreign, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  const std::string before = file_bytes(foreign);
  const auto mode_before = fs::status(foreign).permissions();
  // Taken before the first command, so that a side file left next to the database would appear as
  // an extra name.
  const std::vector<std::string> files_before = names_in(ledgers.path());

  // Both ways of selecting the file succeed. Whose database it is gets decided at unlock, so the
  // unlock is tried after each of them.
  ASSERT_EQ(error_text(set_db_path(foreign.string(), state)), "");
  EXPECT_EQ(error_text(unlock_database(kPassword, state)), "This file is not a Quillora ledger.");
  EXPECT_EQ(error_text(open_db_file(foreign.string(), state)), "");
  EXPECT_EQ(error_text(unlock_database(kPassword, state)), "This file is not a Quillora ledger.");
  EXPECT_EQ(error_text(initialize_database(kPassword, foreign.string(), state)),
            "Validation error: Database already exists. Use unlock_database instead.");

  EXPECT_FALSE(status().is_unlocked);
  EXPECT_EQ(file_bytes(foreign), before);
  EXPECT_EQ(fs::status(foreign).permissions(), mode_before);
  EXPECT_EQ(names_in(ledgers.path()), files_before);
}

TEST_F(LedgerCommandsTest, PathCommands) {
  create_ledger();
  EXPECT_EQ(error_text(set_db_path((ledgers / "other.db").string(), state)),
            "Validation error: Lock the database before changing the path");
  ASSERT_EQ(error_text(lock_database(state)), "");
  // An empty path is an error here, whereas initialize_database takes a blank one to mean the
  // configured path.
  EXPECT_EQ(error_text(set_db_path("", state)), "Validation error: Path must be absolute");
  // The parent folder need not exist: this command only records the path, and initialize_database
  // can make missing folders later.
  EXPECT_EQ(error_text(set_db_path((ledgers / "missing" / "other.db").string(), state)), "");

  const fs::path missing = ledgers / "nothing.db";
  EXPECT_EQ(error_text(open_db_file(missing.string(), state)), "Not found: No file at " + missing.string());
  // The ending is in capitals, and the file must still be recognised as an archive.
  const fs::path archive = ledgers / "backup.ZIP";
  std::ofstream(archive) << "PK";
  EXPECT_EQ(error_text(open_db_file(archive.string(), state)),
            "Validation error: " + archive.string() +
                " is a backup archive. Extract it first, then open the .db file from inside it.");

  // Opening a file closes the open ledger and points the program at it.
  ASSERT_EQ(error_text(set_db_path(ledger.string(), state)), "");
  ASSERT_EQ(error_text(unlock_database(kPassword, state)), "");
  const fs::path other = ledgers / "other.db";
  // One byte is enough, because open_db_file leaves the contents to the unlock. It also trims the
  // blank in front of the path.
  std::ofstream(other) << "x";
  ASSERT_EQ(error_text(open_db_file(" " + other.string(), state)), "");
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_EQ(services::app_config::resolve_db_path().value(), other);
}

TEST_F(LedgerCommandsTest, GuardRefusesWhileAnEncryptionChangeIsBusyOrInterrupted) {
  create_ledger();
  // Kept as callables so that the same six commands can be tried in two states. The guard has to
  // answer before their own checks: "x" is no proper recovery key, and creating over the existing
  // ledger would otherwise say that it already exists.
  const std::vector<std::pair<std::string, std::function<Result<void>()>>> guarded = {
      {"initialize_database", [&] { return initialize_database(kPassword, std::nullopt, state); }},
      {"unlock_database", [&] { return unlock_database(kPassword, state); }},
      {"unlock_with_recovery_key", [&] { return unlock_with_recovery_key("x", state); }},
      {"lock_database", [&] { return lock_database(state); }},
      {"set_db_path", [&] { return set_db_path(ledger.string(), state); }},
      {"open_db_file", [&] { return open_db_file(ledger.string(), state); }},
  };
  // No value from try_begin() means that the change has begun, and it stays begun while the loop
  // runs.
  ASSERT_FALSE(state.migration.try_begin().has_value());
  EXPECT_TRUE(status().migration_active);
  for (const auto& [name, run] : guarded) {
    EXPECT_EQ(error_text(run()), "Validation error: Quillora is busy with this ledger. Try again in a moment.") << name;
  }
  // lock_database was among the refused commands, so the ledger must still be open.
  EXPECT_TRUE(state.is_unlocked());

  // An interrupted change no longer counts as active in the status, yet the same commands stay
  // refused, now with the other text.
  state.migration.mark_interrupted();
  EXPECT_FALSE(status().migration_active);
  for (const auto& [name, run] : guarded) {
    EXPECT_EQ(error_text(run()), "Validation error: " + std::string(state::kMigrationInterruptedText)) << name;
  }
}

TEST_F(LedgerCommandsTest, ConcurrentFirstRunsMakeOneLedger) {
  // Configured beforehand, so that both threads can pass no path and still aim at the same file.
  ASSERT_EQ(error_text(set_db_path(ledger.string(), state)), "");
  // Sized before the threads start: each writes its own element, and the joins come before the
  // answers are read.
  std::vector<std::string> answers(2);
  std::thread a([&] { answers[0] = error_text(initialize_database(kPassword, std::nullopt, state)); });
  std::thread b([&] { answers[1] = error_text(initialize_database(kPassword, std::nullopt, state)); });
  a.join();
  b.join();
  // Either thread may win. Sorting puts the empty text of the winner first.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers[0], "");
  EXPECT_EQ(answers[1], "Validation error: Database already exists. Use unlock_database instead.");
  // The losing call must not have closed the ledger that the winner opened.
  EXPECT_TRUE(state.is_unlocked());
}

}  // namespace
}  // namespace quillora::commands::app
