// The window host lives in a shared object of its own, so a start that shows no window (--stdio,
// --serve, every test) never loads WebKitGTK and GTK. The program carries the object's bytes and
// opens them when a display is used: for the window, or for a native dialog of the loopback host.
// Its one exported function answers the table below.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "error/result.h"
#include "platform/app_handle.h"
#include "platform/webkit_window.h"

namespace quillora::platform {

class DialogProvider;

// Raised whenever the table or a type it passes changes shape, so a module from another build
// is refused rather than called.
inline constexpr int kWindowModuleAbi = 1;

struct WindowModule {
  int abi;
  const char* version;  // the program version the module was built with
  int (*run_window)(const ApplicationContext& ctx, DispatchFn dispatch, TaskRuntime& runtime,
                    const WebKitWindowOptions& options, std::string* error);
  std::unique_ptr<DialogProvider> (*make_dialogs)();
  Result<RgbaImage> (*decode_png)(std::span<const unsigned char> bytes);
};

// The module's table, loaded once; nullptr with `error` set when it cannot be loaded (not
// carried, refused, or its libraries absent).
const WindowModule* load_window_module(std::string* error = nullptr);

}  // namespace quillora::platform

// The module's entry point (also linked straight into the test program).
extern "C" const quillora::platform::WindowModule* quillora_window_module();
