// What the window module implements behind its table (platform/window_module.h). Only the
// module's own sources include this; everything else goes through the table.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "error/result.h"
#include "platform/app_handle.h"
#include "platform/dialogs.h"
#include "platform/webkit_window.h"

namespace quillora::platform::window_impl {

int run_webkit_window(const ApplicationContext& ctx, DispatchFn dispatch, TaskRuntime& runtime,
                      const WebKitWindowOptions& options, std::string* error);

// Native GTK file and message dialogs, run on the window's main loop or on a loop thread of
// their own when no window runs.
std::unique_ptr<DialogProvider> make_gtk_dialogs();

Result<RgbaImage> decode_png(std::span<const unsigned char> bytes);

}  // namespace quillora::platform::window_impl
