// What the page needs to choose its first screen, and how a ledger file is
// told to be encrypted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillora::services::ledger_open {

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
