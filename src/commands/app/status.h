// The application status: what the page needs to choose its first screen.
// Answers without an open ledger and changes nothing; problems with the open
// ledger only turn its fields to null.
#pragma once

#include <filesystem>

#include "commands/results.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::app {

// True for a ledger with a key file beside it whose first bytes are not the
// plaintext SQLite header (an empty or short file counts as encrypted).
bool ledger_is_encrypted(const std::filesystem::path& ledger_path);

Result<AppStatus> get_app_status(state::AppState& state);

}  // namespace quillora::commands::app
