// The commands that create, open, lock and re-point a ledger: the workflow
// is services/session/ledger_open/session.h; these bodies lend it the application
// state's slots (the migration state, the open ledger and what an unlock
// leaves for the page). On the page's hosts the paths they take are checked
// first (commands/file_io/file_io.h: check_page_ledger_path, check_page_backup_dir).
#pragma once

#include <optional>
#include <string>

#include "error/result.h"

namespace quillora::db {
class LazyDatabase;
}
namespace quillora::state {
class AppState;
}

namespace quillora::commands::app {

Result<void> initialize_database(std::string password, std::optional<std::string> path, state::AppState& state);
Result<void> unlock_database(std::string password, state::AppState& state);
Result<void> unlock_with_recovery_key(std::string recovery_key, state::AppState& state);
Result<void> lock_database(state::AppState& state);
Result<void> set_db_path(std::string new_path, state::AppState& state);
Result<void> open_db_file(std::string path, state::AppState& state);
// services::backup::set_backup_dir after the page's folder is checked.
Result<void> set_backup_dir(db::LazyDatabase ledger, const std::string& dir);

}  // namespace quillora::commands::app
