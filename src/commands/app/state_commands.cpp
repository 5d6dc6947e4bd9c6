#include "commands/app/state_commands.h"

#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands::app {

namespace {
constexpr std::string_view kTarget = "quillora_lib::commands::state";
}  // namespace

Result<AutoEnterReport> take_auto_enter_result(state::AppState& state) {
  logging::Span span("take_auto_enter_result", kTarget);
  AutoEnterReport out;
  if (std::optional<state::AutoEnterReport> stored = state.take_auto_enter_result()) {
    for (state::AutoEnteredItem& e : stored->entered) {
      out.entered.push_back({e.bill_id, e.transaction_id, std::move(e.date), std::move(e.payee), e.amount});
    }
    for (state::AutoEnterHeldItem& h : stored->held) {
      out.held.push_back({h.bill_id, std::move(h.payee), std::move(h.reason)});
    }
  }
  return out;
}

Result<std::vector<std::string>> take_forward_skew_warning(state::AppState& state) {
  logging::Span span("take_forward_skew_warning", kTarget);
  return state.take_forward_skew_warning().value_or(std::vector<std::string>{});
}

}  // namespace quillora::commands::app
