// Keeps the page's text-size setting in step with the web view's own zoom keys: every zoom
// change of the main window's web view is sent to the page as "zoom-factor-changed".
#pragma once

#include <memory>

#include "platform/app_handle.h"

namespace quillora::services::zoom_sync {

// Called once, after the main window exists. Every failure ends in a warn line; the
// program runs on without hot-key tracking.
void start_zoom_sync(const std::shared_ptr<platform::AppHandle>& app);

// Registers the zoom handler on the main window's web view (run on the UI thread).
void subscribe_zoom_factor_changed(const std::shared_ptr<platform::AppHandle>& app, platform::PlatformWebView& view);

// The handler: reads the sender's factor and emits it when it is a finite number above
// zero; anything else, a failed read or a failed emit is dropped silently.
void on_zoom_factor_changed(platform::AppHandle& app, platform::PlatformWebView* sender);

}  // namespace quillora::services::zoom_sync
