// Bodies of the two commands that hand over, once, what an unlock left in
// the application state. Neither fails: an empty slot answers an empty
// report or an empty list.
#pragma once

#include <string>
#include <vector>

#include "error/result.h"
#include "state/app_state.h"

namespace quillora::commands::app {

Result<state::AutoEnterReport> take_auto_enter_result(state::AppState& state);
Result<std::vector<std::string>> take_forward_skew_warning(state::AppState& state);

}  // namespace quillora::commands::app
