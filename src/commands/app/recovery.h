// The one recovery-key command that needs the application state: two
// generations never overlap, by the state's flag.
#pragma once

#include <optional>
#include <string>

#include "error/result.h"
#include "services/session/ledger_open/recovery_key.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::app {

Result<services::ledger_open::RecoveryKeyResult> generate_recovery_key(std::optional<std::string> password,
                                                                       state::AppState& state);

}  // namespace quillora::commands::app
