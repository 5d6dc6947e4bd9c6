// The ledger's session: creating, unlocking and re-pointing the ledger the
// program opens, with the conversion of a plaintext ledger at unlock, and
// what the page needs to choose its first screen.
//
// The three open paths (initialize_database, unlock_database,
// unlock_with_recovery_key) run one at a time: a second call waits for the
// first to finish, its install included, and then meets the usual checks.
// Key derivation runs while nothing of the application state is locked, so
// the status answers at once during an unlock. Each path refuses while an
// encryption change is not Idle (the migration slot), and hands the opened
// ledger to `install`, which makes it the open one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/result.h"
#include "state/auto_enter_report.h"
#include "state/migration.h"

namespace quillora::services::ledger_open {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::app";

// What an open path leaves for the application state, handed over at once.
struct OpenedLedger {
  std::unique_ptr<db::Database> database;
  state::AutoEnterReport auto_entered;
  // The unlocks' forward-skew warning (the newer migrations a newer version
  // applied; empty for none). A new ledger leaves the stored one alone.
  std::optional<std::vector<std::string>> forward_skew;
};
// Makes the opened ledger the open one; runs once per successful open path.
using Install = std::function<void(OpenedLedger)>;

// Creates a ledger at `path` (trimmed; absolute; when given it becomes the
// configured path) or the configured one, refusing one that exists.
Result<void> initialize_database(state::Migration& migration, const Install& install, std::string password,
                                 std::optional<std::string> path);
// Opens the configured ledger; a plaintext one whose saved credentials are
// sealed under the password is converted to an encrypted one first.
Result<void> unlock_database(state::Migration& migration, const Install& install, std::string password);
// Opens the configured ledger with its recovery key; only this unlock allows
// a new password without the old one.
Result<void> unlock_with_recovery_key(state::Migration& migration, const Install& install, std::string recovery_key);

// Re-points the program at an absolute path; refused while a ledger is open.
Result<void> set_db_path(const state::Migration& migration, bool ledger_is_open, const std::string& new_path);
// Re-points the program at an existing ledger file (a backup archive is
// refused), calling `close_open_ledger` just before the configuration changes.
Result<void> open_db_file(const state::Migration& migration, const std::function<void()>& close_open_ledger,
                          const std::string& path);

// get_app_status's answer. Problems with the open ledger only turn its
// fields to null.
struct AppStatus {
  static constexpr const char* kRecordName = "AppStatus";
  bool db_exists = false;
  std::string db_path;
  bool is_unlocked = false;
  std::optional<std::string> backup_dir;
  bool auto_backup_enabled = true;
  std::int64_t backup_retention = 14;
  bool auto_sync_enabled = true;
  std::string suggested_new_db_path;
  bool recovery_available = false;
  std::optional<std::string> recovery_key_state;  // "unset", "dismissed" or "generated"
  std::optional<std::string> migration_recovery_error;
  bool migration_active = false;
  template <class V> void fields(V& v) {
    v.required("dbExists", db_exists);
    v.required("dbPath", db_path);
    v.required("isUnlocked", is_unlocked);
    v.required("backupDir", backup_dir);
    v.required("autoBackupEnabled", auto_backup_enabled);
    v.required("backupRetention", backup_retention);
    v.required("autoSyncEnabled", auto_sync_enabled);
    v.required("suggestedNewDbPath", suggested_new_db_path);
    v.required("recoveryAvailable", recovery_available);
    v.required("recoveryKeyState", recovery_key_state);
    v.required("migrationRecoveryError", migration_recovery_error);
    v.required("migrationActive", migration_active);
  }
};

// True for a ledger with a key file beside it whose first bytes are not the
// plaintext SQLite header (an empty or short file counts as encrypted).
bool ledger_is_encrypted(const std::filesystem::path& ledger_path);

}  // namespace quillora::services::ledger_open
