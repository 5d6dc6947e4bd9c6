// What backend code may ask of the running host: find a window and its web view, send
// events to the page, and the few window operations start-up needs. The WebKitGTK window
// implements it; tests fake it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A decoded image, 8-bit RGBA rows without padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// Decodes a PNG image; fails with the decoder's text (always fails in a build without
// the window).
Result<RgbaImage> decode_png(std::span<const unsigned char> bytes);

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Runs `fn` on the UI thread with the web view of window `label`; fails when that
  // cannot be arranged.
  virtual Result<void> with_webview(std::string_view label, std::function<void(PlatformWebView&)> fn) = 0;
  // Sends an event to every listener of the page; failures are the caller's to ignore.
  virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;

  // The address the window's web view shows, asked from any thread. Fails when there is
  // no such window, or its web view does not answer within `timeout`.
  virtual Result<std::string> webview_url(std::string_view /*label*/, std::chrono::milliseconds /*timeout*/) {
    return AppError::internal("webview_url is not available on this host");
  }
  virtual Result<void> set_window_icon(std::string_view /*label*/, const RgbaImage& /*icon*/) {
    return AppError::internal("set_window_icon is not available on this host");
  }
  // Unminimises, shows and focuses the window, in that order; does nothing without it.
  virtual void focus_window(std::string_view /*label*/) {}
  // A blocking error message box; returns when the user closes it. Never call it on the
  // UI thread.
  virtual void show_error_dialog(const std::string& /*title*/, const std::string& /*text*/) {}
};

}  // namespace quillora::platform
