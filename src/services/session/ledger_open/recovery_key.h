// The recovery key of an encrypted ledger: generating it (the key file's
// recovery slot replaced), the reminder the page shows until the user acts,
// and the new password chosen after a recovery-key unlock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"
#include "db/lazy_database.h"
#include "error/result.h"

namespace quillora::services::ledger_open {

struct RecoveryKeyResult {
  static constexpr const char* kRecordName = "RecoveryKeyResult";
  std::string recovery_key;
  template <class V> void fields(V& v) {
    v.required("recoveryKey", recovery_key);
  }
};

enum class RecoveryKeyState { kUnset, kDismissed, kGenerated };
// "unset", "dismissed" or "generated".
std::string_view recovery_key_state_text(RecoveryKeyState state);

// The reminder setting "recovery_key_nudge"; absent when it has no row.
Result<std::optional<std::string>> read_recovery_key_nudge(db::Connection& conn);
Result<void> write_recovery_key_nudge(const db::Database& database, std::string_view value);
// The reminder state of an open ledger, by exact comparison of the setting.
Result<RecoveryKeyState> read_recovery_key_state(const db::Database& database);

// Seals the ledger's file key under a new recovery key; its display text.
Result<std::string> set_up_recovery_key(const db::Database& database);

// A new recovery key; replacing one the user has acknowledged needs the
// master password. The caller keeps two generations from overlapping.
Result<RecoveryKeyResult> generate_recovery_key(const db::Database& database,
                                                const std::optional<std::string>& password);
Result<void> acknowledge_recovery_key(const db::Database& database);
Result<void> dismiss_recovery_key_nudge(const db::Database& database);
// Checks the new password's length before it needs the ledger; only after
// an unlock with the recovery key.
Result<void> reset_password_after_recovery(db::LazyDatabase ledger, const std::string& new_password);

}  // namespace quillora::services::ledger_open
