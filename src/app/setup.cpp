/*
 * Runs the start-up steps in a fixed order, settling first, then the icon, then zoom
 * synchronisation, with SetupSteps able to replace each one.
 */
#include "app/setup.h"

#include <filesystem>

#include "app/window_icon.h"
#include "logging/log.h"
#include "services/session/conversion/recovery.h"
#include "services/app/zoom_sync/zoom_sync.h"

namespace quillora::app {
namespace {

constexpr std::string_view kTarget = "quillora_lib";

}  // namespace

void settle_interrupted_change_at_start(state::AppState& state) {
  services::conversion::settle_interrupted_change_at_start(state.migration);
}

void setup_app(state::AppState& state, const std::shared_ptr<platform::AppHandle>& app, const SetupSteps& steps) {
  // An empty settle skips this step, unlike an empty start_zoom_sync, which falls back to the
  // service.
  if (steps.settle) steps.settle(state);

  // A null app or a missing main window skips only the icon; app is still handed on below as it
  // is.
  if (app && app->has_window("main")) {
    auto icon = platform::decode_png(steps.icon_png.empty() ? window_icon_png() : steps.icon_png);
    if (!icon) {
      logging::warn(kTarget, "failed to decode 32px window icon error={}", icon.error());
    } else if (auto set = app->set_window_icon("main", icon.value()); !set) {
      logging::warn(kTarget, "failed to set 32px window icon error={}", set.error());
    }
  }

  if (steps.start_zoom_sync) {
    steps.start_zoom_sync(app);
  } else {
    services::zoom_sync::start_zoom_sync(app);
  }
}

}  // namespace quillora::app
