/*
 * Gathers one snapshot of the ledger's state for the page from the configuration, the file system,
 * the open ledger and the migration state. Failing to resolve a path or load the configuration
 * fails the whole command. Facts read from inside the ledger are optional: they need an open one
 * and stay empty when it cannot be read, so a locked ledger still gets a status.
 */
#include "commands/app/status.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "db/database.h"
#include "logging/log.h"
#include "services/app/app_config/app_config.h"
#include "services/app/backup/backup.h"
#include "services/session/ledger_open/recovery_key.h"
#include "state/app_state.h"

namespace quillora::commands::app {
namespace {

using error::ok;

namespace fs = std::filesystem;
namespace ledger_open = services::ledger_open;

// The open ledger's reminder state; null when none is open or it cannot be read.
std::optional<std::string> open_ledger_recovery_key_state(state::AppState& state) {
  auto read = state::with_db(state, [](const db::Database& database) -> Result<std::string> {
    const ledger_open::RecoveryKeyState value = QTRY(ledger_open::read_recovery_key_state(database));
    return std::string(ledger_open::recovery_key_state_text(value));
  });
  if (read.ok()) return std::move(read).value();
  // Having no open ledger is an ordinary case and stays silent; other errors are logged, and both
  // give null.
  if (read.error().kind() != error::ErrorKind::kNotInitialized) {
    logging::warn(ledger_open::kLogTarget, "Could not read this ledger's recovery-key state error={}", read.error());
  }
  return std::nullopt;
}

}  // namespace

Result<services::ledger_open::AppStatus> get_app_status(state::AppState& state) {
  const fs::path db_path = QTRY(services::app_config::resolve_db_path());
  const services::app_config::AppConfig config = QTRY(services::app_config::load_config());
  const fs::path default_path = QTRY(services::app_config::default_db_path());

  services::ledger_open::AppStatus status;
  // A locked, missing or unreadable ledger slot yields null, never an error.
  auto folder = state::with_db(state, [](const db::Database& database) -> Result<std::string> {
    return db::path_to_string(services::backup::resolve_backup_dir(database));
  });
  if (folder.ok()) status.backup_dir = std::move(folder).value();
  std::error_code ec;
  (void)fs::status(db_path, ec);
  // ec is set for a missing file as for other failures, and passing it keeps the call from
  // throwing on them.
  status.db_exists = !ec;
  status.db_path = db::path_to_string(db_path);
  status.is_unlocked = state.is_unlocked();
  status.auto_backup_enabled = config.auto_backup_enabled.value_or(true);
  // A stored value below 1 is raised, so 0 becomes 1 while 30 stays 30; only an absent one gives
  // 14.
  status.backup_retention = config.backup_retention ? std::max(*config.backup_retention, 1) : 14;
  status.auto_sync_enabled = config.auto_sync_enabled.value_or(true);
  status.suggested_new_db_path = db::path_to_string(default_path);
  status.recovery_available = ledger_open::ledger_is_encrypted(db_path);
  // The reminder state is read only for an encrypted ledger; otherwise the field keeps its
  // default.
  if (ledger_open::ledger_is_encrypted(db_path)) status.recovery_key_state = open_ledger_recovery_key_state(state);
  status.migration_recovery_error = state.migration.read_recovery_note();
  status.migration_active = state.migration.read_state() == state::MigrationState::kBusy;
  return status;
}

}  // namespace quillora::commands::app
