// The setup hook: runs once on the UI thread when the window exists, before the main loop
// handles any event. Each step only logs when it fails; start-up always goes on.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "platform/app_handle.h"
#include "state/app_state.h"

namespace quillora::app {

// Finishes or undoes an encryption change that a crash interrupted, for the ledger the
// configuration points to; records the outcome in the application state and only logs.
void settle_interrupted_change_at_start(state::AppState& state);

struct SetupSteps {
  std::function<void(state::AppState&)> settle = settle_interrupted_change_at_start;
  std::span<const unsigned char> icon_png;  // empty = the compiled-in 32 px icon
  std::function<void(const std::shared_ptr<platform::AppHandle>&)> start_zoom_sync;  // empty = the real one
};

// Settles an interrupted change, gives the main window its 32 px icon, starts zoom
// synchronisation (also without a main window). Always succeeds.
void setup_app(state::AppState& state, const std::shared_ptr<platform::AppHandle>& app, const SetupSteps& steps = {});

}  // namespace quillora::app
