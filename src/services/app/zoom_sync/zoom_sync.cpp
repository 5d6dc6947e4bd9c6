/*
 * Connects three steps: start_zoom_sync reaches the main web view through with_webview,
 * subscribe_zoom_factor_changed installs a handler on it, and on_zoom_factor_changed then runs per
 * zoom change and emits the factor to the page.
 */
#include "services/app/zoom_sync/zoom_sync.h"

#include <cmath>

#include "logging/log.h"

namespace quillora::services::zoom_sync {
namespace {
constexpr std::string_view kTarget = "quillora_lib::services::zoom_sync";
}

void on_zoom_factor_changed(platform::AppHandle& app, platform::PlatformWebView* sender) {
  if (!sender) return;
  auto factor = sender->zoom_factor();
  if (!factor) return;
  double f = factor.value();
  // NaN and both infinities fail the first test, 0 and negatives the second: 1.25 is emitted, 0 is
  // not.
  if (!std::isfinite(f) || !(f > 0)) return;
  (void)app.emit("zoom-factor-changed", f);
}

void subscribe_zoom_factor_changed(const std::shared_ptr<platform::AppHandle>& app, platform::PlatformWebView& view) {
  // The lambda copies the shared_ptr, so the handle it dereferences stays alive as long as the
  // handler does.
  auto r = view.add_zoom_changed_handler(
      [app](platform::PlatformWebView* sender) { on_zoom_factor_changed(*app, sender); });
  if (!r) {
    logging::warn(kTarget, "zoom sync: subscribe failed, dropdown will not track hotkeys error={}", r.error());
    return;
  }
  logging::info(kTarget, "zoom sync: tracking web view zoom factor changes");
}

void start_zoom_sync(const std::shared_ptr<platform::AppHandle>& app) {
  if (!app || !app->has_window("main")) {
    logging::warn(kTarget, "zoom sync: no main window, dropdown will not track hotkeys");
    return;
  }
  auto r = app->with_webview("main", [app](platform::PlatformWebView& view) { subscribe_zoom_factor_changed(app, view); });
  if (!r) {
    logging::warn(kTarget, "zoom sync: with_webview failed, dropdown will not track hotkeys error={}", r.error());
  }
}

}  // namespace quillora::services::zoom_sync
