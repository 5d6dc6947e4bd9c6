// What backend code may ask of the running host: find a window's web view on the UI
// thread and send events to the page. The WebKitGTK window implements it; tests fake it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/result.h"

namespace quillora::platform {

// A window's platform web view, used only on the UI thread.
class PlatformWebView {
 public:
  virtual ~PlatformWebView() = default;
  // Registers a handler that runs after every zoom change, with the sending web view
  // (null when the platform gives none). The registration lasts as long as the view.
  virtual Result<void> add_zoom_changed_handler(std::function<void(PlatformWebView* sender)> handler) = 0;
  virtual Result<double> zoom_factor() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Runs `fn` on the UI thread with the web view of window `label`; fails when that
  // cannot be arranged.
  virtual Result<void> with_webview(std::string_view label, std::function<void(PlatformWebView&)> fn) = 0;
  // Sends an event to every listener of the page; failures are the caller's to ignore.
  virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace quillora::platform
