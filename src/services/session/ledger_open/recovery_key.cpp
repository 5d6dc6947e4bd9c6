/*
 * Replaces the recovery slot in a ledger's key file, and keeps one setting that records how the
 * user answered the reminder. Generating a key leaves that setting alone; acknowledging it writes
 * "satisfied", and from then on a replacement asks for the master password. The password reset
 * relies on a flag on the open Database, which the recovery-key unlock in session.cpp sets.
 */
#include "services/session/ledger_open/recovery_key.h"

#include "db/access.h"
#include "db/master_password.h"
#include "db/settings.h"
#include "logging/log.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/session/ledger_open/session.h"
#include "services/ledger_secrets/master_password/master_password.h"

namespace quillora::services::ledger_open {
namespace {

using error::ok;

}  // namespace

std::string_view recovery_key_state_text(RecoveryKeyState state) {
  switch (state) {
    case RecoveryKeyState::kUnset:
      return "unset";
    case RecoveryKeyState::kDismissed:
      return "dismissed";
    case RecoveryKeyState::kGenerated:
      return "generated";
  }
  // Reached only by a value outside the enumerators.
  return "unset";
}

Result<std::optional<std::string>> read_recovery_key_nudge(db::Connection& conn) {
  return db::get_setting(conn, db::setting_keys::kRecoveryKeyNudge);
}

Result<void> write_recovery_key_nudge(const db::Database& database, std::string_view value) {
  return db::with_conn_mut(database, [&](db::Connection& conn) {
    return db::set_setting(conn, db::setting_keys::kRecoveryKeyNudge, value);
  });
}

Result<RecoveryKeyState> read_recovery_key_state(const db::Database& database) {
  const std::optional<std::string> nudge = QTRY(db::with_conn(database, read_recovery_key_nudge));
  // An absent setting equals neither word, so it falls through to kUnset, as does any unknown
  // text. The stored "satisfied" is what the page sees as "generated".
  if (nudge == "dismissed") return RecoveryKeyState::kDismissed;
  if (nudge == "satisfied") return RecoveryKeyState::kGenerated;
  return RecoveryKeyState::kUnset;
}

Result<std::string> set_up_recovery_key(const db::Database& database) {
  const std::optional<db::FileKey> file_key = QTRY(database.file_key());
  // A ledger without a file key is plaintext, so there is nothing to seal.
  if (!file_key) return AppError::message("Quillora couldn't set up a recovery key for this ledger.");
  return services::db_envelope::replace_recovery_slot(services::db_envelope::key_file_path(database.path()),
                                                      *file_key);
}

Result<RecoveryKeyResult> generate_recovery_key(const db::Database& database,
                                                const std::optional<std::string>& password) {
  const std::optional<std::string> nudge = QTRY(db::with_conn(database, read_recovery_key_nudge));
  // A key generated but not yet acknowledged can be replaced without a password, since the setting
  // is not "satisfied" yet.
  if (nudge == "satisfied") {
    // Replacing a key the user has saved needs the master password.
    if (!password || password->empty()) {
      return AppError::validation("Enter your master password to replace your recovery key.");
    }
    // Confirmed before the slot is replaced, so a wrong password leaves the saved recovery key
    // working.
    QTRY(db::confirm_master_password(database, *password));
  }
  RecoveryKeyResult result{QTRY(set_up_recovery_key(database))};
  logging::info(kLogTarget, "A recovery key was generated for this ledger");
  return result;
}

Result<void> acknowledge_recovery_key(const db::Database& database) {
  return write_recovery_key_nudge(database, "satisfied");
}

Result<void> dismiss_recovery_key_nudge(const db::Database& database) {
  return write_recovery_key_nudge(database, "dismissed");
}

Result<void> reset_password_after_recovery(db::LazyDatabase ledger, const std::string& new_password) {
  QTRY(db::check_new_password_length(new_password));
  return ledger.use([&](const db::Database& database) -> Result<void> {
    if (!database.opened_with_recovery_key()) {
      return AppError::validation(
          "Unlock this ledger with its recovery key first, then choose a new password.");
    }
    QTRY(services::master_password::change_master_password(database, new_password));
    // Cleared only after the change succeeded: a failed one can be tried again, while a second
    // reset needs another recovery-key unlock.
    database.set_opened_with_recovery_key(false);
    logging::info(kLogTarget, "Master password reset after a recovery-key unlock");
    return ok();
  });
}

}  // namespace quillora::services::ledger_open
