/*
 * Takes the recovery key through its whole life by way of the ledger commands, on a real ledger
 * file: making a key, unlocking with it, replacing it, and choosing a new password afterwards.
 * Each test starts with the ledger created and open under kPassword, so a key can be generated at
 * once. Unlocks go through helpers that lock first and answer the error text, where "" means the
 * ledger opened. The reminder state, read from the status command, decides whether a replacement
 * needs the master password.
 */
#include "commands/app/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "commands/app/app_fixture.h"
#include "commands/app/ledger.h"
#include "commands/app/status.h"
#include "db/access.h"
#include "state/app_state.h"

namespace quillora::commands::app {
namespace {

using testing::AppCommandTest;
using testing::error_text;
using services::ledger_open::AppStatus;
namespace ledger_open = services::ledger_open;

constexpr const char* kPassword = "correct horse";

class RecoveryKeyTest : public AppCommandTest {
 protected:
  void SetUp() override { ASSERT_EQ(error_text(initialize_database(kPassword, ledger.string(), state)), ""); }

  // Without a password this works only until a key has been acknowledged. A refusal is recorded as
  // a test failure and answered as an empty string, so the test runs on.
  std::string generate(std::optional<std::string> password = std::nullopt) {
    auto r = generate_recovery_key(std::move(password), state);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? r->recovery_key : std::string();
  }
  std::optional<std::string> key_state() { return get_app_status(state).value().recovery_key_state; }
  // Locks, then unlocks with `key`; the error text, "" when it opened.
  std::string relock_with_key(const std::string& key) {
    // The key must be tried against a closed ledger. The lock also has to succeed when an earlier
    // refused unlock left the ledger locked already.
    EXPECT_EQ(error_text(lock_database(state)), "");
    return error_text(unlock_with_recovery_key(key, state));
  }
  std::string relock_with_password(const std::string& password) {
    EXPECT_EQ(error_text(lock_database(state)), "");
    return error_text(unlock_database(password, state));
  }
};

TEST_F(RecoveryKeyTest, GeneratedKeyOpensTheLedgerAsTypedInAnyForm) {
  const std::string key = generate();
  // Eight groups of four characters joined by seven hyphens: 32 + 7 = 39.
  ASSERT_EQ(key.size(), 39u);
  // Making a key doesn't change the reminder state; only acknowledging it does.
  EXPECT_EQ(key_state(), "unset");

  std::string typed;
  for (char c : key) {
    // Lower case without hyphens, so 32 characters are typed. The cast to unsigned char is needed
    // because tolower is undefined for negative char values.
    if (c != '-') typed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  ASSERT_EQ(relock_with_key(typed), "");
  const AppStatus s = get_app_status(state).value();
  EXPECT_TRUE(s.is_unlocked);
  // No password was typed in a recovery unlock, so the open database holds an empty one.
  auto held = state::with_db(state, [](const db::Database& d) { return d.current_password(); });
  EXPECT_EQ(held.value(), "");

  // This key is well formed, so it passes the check of its characters and is refused only when
  // tried on the ledger.
  EXPECT_EQ(relock_with_key("0000-0000-0000-0000-0000-0000-0000-0000"),
            "That recovery key doesn't open this ledger. Check you typed it correctly, and that it belongs to this "
            "database file.");
  EXPECT_FALSE(state.is_unlocked());
}

TEST_F(RecoveryKeyTest, ReplacingAnAcknowledgedKeyNeedsTheMasterPassword) {
  const std::string first = generate();
  // Acknowledging is what turns on the password check for the next generation.
  ASSERT_EQ(error_text(state::with_db(state, ledger_open::acknowledge_recovery_key)), "");
  EXPECT_EQ(key_state(), "generated");

  const std::string need = "Validation error: Enter your master password to replace your recovery key.";
  // A missing and an empty password get the same request for one; a wrong password gets the error
  // of a failed unlock instead.
  EXPECT_EQ(error_text(generate_recovery_key(std::nullopt, state)), need);
  EXPECT_EQ(error_text(generate_recovery_key(std::string(), state)), need);
  EXPECT_EQ(error_text(generate_recovery_key(std::string("wrong password"), state)),
            "Invalid password or database is corrupted");

  const std::string second = generate(kPassword);
  EXPECT_NE(second, first);
  // The replaced key is refused with the same text as a key that never belonged to this ledger.
  EXPECT_EQ(relock_with_key(first),
            "That recovery key doesn't open this ledger. Check you typed it correctly, and that it belongs to this "
            "database file.");
  EXPECT_EQ(relock_with_key(second), "");
}

TEST_F(RecoveryKeyTest, DismissalNeedsNoPasswordAndStaysUntilAcknowledged) {
  ASSERT_EQ(error_text(state::with_db(state, ledger_open::dismiss_recovery_key_nudge)), "");
  EXPECT_EQ(key_state(), "dismissed");
  generate();
  // A dismissed reminder neither asks for a password nor is reset by a new key.
  EXPECT_EQ(key_state(), "dismissed");
  ASSERT_EQ(error_text(state::with_db(state, ledger_open::acknowledge_recovery_key)), "");
  EXPECT_EQ(key_state(), "generated");
}

TEST_F(RecoveryKeyTest, ReminderSettingIsComparedExactly) {
  // The setting differs only in letter case from the one that asks for a password. A comparison
  // that ignored case would make the generate() below fail.
  auto written = state::with_db(state, [](const db::Database& d) { return ledger_open::write_recovery_key_nudge(d, "SATISFIED"); });
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(key_state(), "unset");
  // Not "satisfied", so no password is asked for.
  generate();
}

TEST_F(RecoveryKeyTest, SecondGenerationWhileOneRunsIsRefused) {
  // Setting the flag by hand takes the place of a generation running on another thread.
  state.recovery_key_setup_busy = true;
  EXPECT_EQ(error_text(generate_recovery_key(std::nullopt, state)),
            "Validation error: Quillora is already setting up a recovery key.");
  // The refused call must leave the flag set, because it belongs to the run in progress; clearing
  // it would let a further call in.
  EXPECT_TRUE(state.recovery_key_setup_busy.load());
  state.recovery_key_setup_busy = false;
  generate();
  EXPECT_FALSE(state.recovery_key_setup_busy.load());
}

TEST_F(RecoveryKeyTest, ResetAfterARecoveryUnlockReplacesThePassword) {
  const std::string key = generate();
  // Not after a password unlock.
  EXPECT_EQ(error_text(ledger_open::reset_password_after_recovery(state::lazy_db(state), "brand new")),
            "Validation error: Unlock this ledger with its recovery key first, then choose a new password.");

  ASSERT_EQ(relock_with_key(key), "");
  // Five characters, one short of the minimum.
  EXPECT_EQ(error_text(ledger_open::reset_password_after_recovery(state::lazy_db(state), "abcde")),
            "Validation error: Password must be at least 6 characters");
  // Three accented letters take six bytes in UTF-8 but count as three characters, so the length is
  // measured in characters, not bytes.
  EXPECT_EQ(error_text(ledger_open::reset_password_after_recovery(state::lazy_db(state), "\xC3\xA9\xC3\xA9\xC3\xA9")),
            "Validation error: Password must be at least 6 characters");
  // Exactly six characters in eight bytes, the shortest password accepted. The two refusals above
  // didn't use up the permission to reset.
  ASSERT_EQ(error_text(ledger_open::reset_password_after_recovery(state::lazy_db(state), "n\xC3\xA9w p\xC3\xA9")), "");
  // Once only: the next reset needs another recovery unlock.
  EXPECT_EQ(error_text(ledger_open::reset_password_after_recovery(state::lazy_db(state), "another one")),
            "Validation error: Unlock this ledger with its recovery key first, then choose a new password.");

  EXPECT_EQ(relock_with_password(kPassword), "Invalid password or database is corrupted");
  EXPECT_EQ(relock_with_password("n\xC3\xA9w p\xC3\xA9"), "");
  // The reset changes the password only; the recovery key made before it still opens the ledger.
  EXPECT_EQ(relock_with_key(key), "");
}

TEST_F(RecoveryKeyTest, RecoveryUnlockRefusals) {
  EXPECT_EQ(error_text(lock_database(state)), "");
  // The text is also too short, but the character that can't occur is what gets reported.
  EXPECT_EQ(error_text(unlock_with_recovery_key("ABCD-U", state)),
            "'U' isn't a character a recovery key can contain. A recovery key is 32 letters and digits, usually "
            "shown in groups of 4.");
  // A path with no file behind it is accepted here; the unlock is what reports the missing ledger.
  ASSERT_EQ(error_text(set_db_path((ledgers / "gone.db").string(), state)), "");
  EXPECT_EQ(error_text(unlock_with_recovery_key("0000-0000-0000-0000-0000-0000-0000-0000", state)),
            "Not found: No database found. Initialize one first.");
}

}  // namespace
}  // namespace quillora::commands::app
