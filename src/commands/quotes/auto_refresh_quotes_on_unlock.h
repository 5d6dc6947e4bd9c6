// The daily price refresh after unlock. No quote key can be saved in this build yet, so the
// refresh never runs and the answer is always null.
#pragma once

#include "commands/json_writer.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::quotes {

Result<void> auto_refresh_quotes_on_unlock(state::AppState& state);

}  // namespace quillora::commands::quotes
