// The program's window: a WebKitGTK web view showing the embedded page from the custom
// scheme "quillora://app/", with the same fetch bridge (/__ipc/..., platform/bridge.h) as
// the loopback host. Bridge requests from another web view, or without the launch token,
// answer 403 "forbidden"; a call other than the events stream must be a POST (else 405).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/app_handle.h"
#include "platform/application_context.h"
#include "platform/ipc.h"

namespace quillora::platform {

struct WebKitWindowOptions {
  std::filesystem::path data_dir;  // window state, single-instance lock, web view data
  std::string token;               // empty = a fresh random launch token
  // Test-only: once the page has loaded and drawn, save a PNG snapshot of the web view
  // here and close the window.
  std::string snapshot_path;
  // Both run once on the UI thread after the window exists, before the main loop handles
  // any event: `on_built` first (start-up's watch threads), then `setup` (the setup hook).
  std::function<void(std::shared_ptr<AppHandle>)> on_built;
  std::function<void(std::shared_ptr<AppHandle>)> setup;
};

// Whether this build has the window (WebKitGTK found at configure time, so the window module
// is built beside the program).
bool webkit_window_available();

// Opens the main window from the window module (platform/window_module.h), loading it first,
// and runs the GTK main loop until it closes. The page's calls run
// on `runtime`; after the window closes this waits, still serving the main loop, until
// `runtime` has no task left, so no call outlives the window or what `dispatch` borrows.
// Returns the process exit status: 0 after a normal close or when another start already
// runs for the same data directory (that one is unminimised, shown and focused), 1 when
// no window can be built or the module cannot be loaded, with `error` set to the reason.
int run_webkit_window(const ApplicationContext& ctx, DispatchFn dispatch, TaskRuntime& runtime,
                      const WebKitWindowOptions& options, std::string* error = nullptr);

}  // namespace quillora::platform
