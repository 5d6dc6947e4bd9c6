/*
 * Runs the ledger commands by lending the session workflow the parts of AppState it needs. Paths
 * given by the page are checked first, so a refused one ends the command before the workflow
 * starts. The three ways to open a ledger share install_into as the callback that receives the
 * opened ledger. Locking works on the state directly.
 */
#include "commands/app/ledger.h"

#include <utility>

#include "commands/file_io/file_io.h"
#include "db/lazy_database.h"
#include "logging/log.h"
#include "services/app/backup/backup.h"
#include "services/session/ledger_open/session.h"
#include "state/app_state.h"

namespace quillora::commands::app {
namespace {

namespace session = services::ledger_open;

// Installs an opened ledger with what its open path left for the page.
session::Install install_into(state::AppState& state) {
  // The callback holds a reference, so state has to outlive it.
  return [&state](session::OpenedLedger opened) {
    state.set_auto_enter_result(std::move(opened.auto_entered));
    if (opened.forward_skew) state.set_forward_skew_warning(std::move(*opened.forward_skew));
    // Installed last, so that the report and any warning are already waiting for the page once the
    // ledger is in place.
    state.install_database(std::move(opened.database));
  };
}

}  // namespace

Result<void> initialize_database(std::string password, std::optional<std::string> path, state::AppState& state) {
  // Without a path there is nothing to check, and the workflow receives the empty optional.
  if (path) QTRY(file_io::check_page_ledger_path(*path));
  return session::initialize_database(state.migration, install_into(state), std::move(password), std::move(path));
}

Result<void> unlock_database(std::string password, state::AppState& state) {
  return session::unlock_database(state.migration, install_into(state), std::move(password));
}

Result<void> unlock_with_recovery_key(std::string recovery_key, state::AppState& state) {
  return session::unlock_with_recovery_key(state.migration, install_into(state), std::move(recovery_key));
}

Result<void> lock_database(state::AppState& state) {
  // A refusal by the migration guard returns before the close, so the ledger stays open.
  QTRY(state.migration.check_guard());
  state.close_database();
  logging::info(session::kLogTarget, "Database locked");
  return error::ok();
}

Result<void> set_db_path(std::string new_path, state::AppState& state) {
  QTRY(file_io::check_page_ledger_path(new_path));
  return session::set_db_path(state.migration, state.is_unlocked(), new_path);
}

Result<void> open_db_file(std::string path, state::AppState& state) {
  QTRY(file_io::check_page_ledger_path(path));
  return session::open_db_file(state.migration, [&state] { state.close_database(); }, path);
}

Result<void> set_backup_dir(db::LazyDatabase ledger, const std::string& dir) {
  QTRY(file_io::check_page_backup_dir(dir));
  return services::backup::set_backup_dir(ledger, dir);
}

}  // namespace quillora::commands::app
