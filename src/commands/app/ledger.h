// Bodies of the commands that create, open, lock and re-point a ledger.
//
// The three open paths (initialize_database, unlock_database,
// unlock_with_recovery_key) run one at a time: a second call waits for the
// first to finish and then meets the usual checks. Key derivation runs while
// nothing of the application state is locked, so get_app_status answers at
// once during an unlock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "error/result.h"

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

// The steps every successful unlock ends with: integrity check, auto-entry,
// forward-skew check, install, recent file. On success the ledger is open.
Result<void> finish_unlock(std::unique_ptr<db::Database> database, const std::filesystem::path& ledger_path,
                           state::AppState& state);

}  // namespace quillora::commands::app
