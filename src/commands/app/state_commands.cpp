/*
 * Answers what an unlock left behind by taking it out of AppState, so a repeated call gets the
 * empty default until the slot is filled again.
 */
#include "commands/app/state_commands.h"

#include "logging/log.h"

namespace quillora::commands::app {

namespace {
constexpr std::string_view kTarget = "quillora_lib::commands::state";
}  // namespace

Result<state::AutoEnterReport> take_auto_enter_result(state::AppState& state) {
  logging::Span span("take_auto_enter_result", kTarget);
  return state.take_auto_enter_result().value_or(state::AutoEnterReport{});
}

Result<std::vector<std::string>> take_forward_skew_warning(state::AppState& state) {
  logging::Span span("take_forward_skew_warning", kTarget);
  return state.take_forward_skew_warning().value_or(std::vector<std::string>{});
}

}  // namespace quillora::commands::app
