// The application status: what the page needs to choose its first screen.
// Answers without an open ledger and changes nothing; problems with the open
// ledger only turn its fields to null.
#pragma once

#include "error/result.h"
#include "services/session/ledger_open/session.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::app {

Result<services::ledger_open::AppStatus> get_app_status(state::AppState& state);

}  // namespace quillora::commands::app
