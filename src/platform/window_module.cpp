#include "platform/window_module.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <system_error>

#include "logging/log.h"

// Defined by the module; linked in only where the window sources are part of the program itself
// (the test program), otherwise left null and looked up in the loaded module.
extern "C" const quillora::platform::WindowModule* quillora_window_module() __attribute__((weak));

namespace quillora::platform {

namespace {
constexpr std::string_view kTarget = "quillora_lib::platform::window_module";
constexpr const char* kModuleFile = "quillora-window.so";
}  // namespace

std::filesystem::path window_module_path() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path() / kModuleFile;
}

#ifdef QUILLORA_HAVE_WEBKIT

namespace {

const WindowModule* check(const WindowModule* module, std::string* why) {
  if (!module) {
    *why = "the window module has no table";
  } else if (module->abi != kWindowModuleAbi || std::strcmp(module->version, QUILLORA_VERSION) != 0) {
    *why = std::string("the window module is from another build (") + module->version + ")";
    module = nullptr;
  }
  return module;
}

const WindowModule* open_module(std::string* why) {
  if (quillora_window_module) return check(quillora_window_module(), why);
  const auto path = window_module_path();
  if (path.empty()) {
    *why = "the program's own folder is unknown";
    return nullptr;
  }
  // Kept open for the life of the process: the window and its dialogs run from it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    *why = e ? e : ("cannot load " + path.string());
    return nullptr;
  }
  using Entry = const WindowModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "quillora_window_module"));
  if (!entry) {
    *why = path.string() + " is not the window module";
    return nullptr;
  }
  const WindowModule* module = check(entry(), why);
  if (module) logging::info(kTarget, "window module loaded from {}", path);
  return module;
}

}  // namespace

const WindowModule* load_window_module(std::string* error) {
  static std::once_flag once;
  static const WindowModule* module = nullptr;
  static std::string why;
  std::call_once(once, [] { module = open_module(&why); });
  if (!module && error) *error = why;
  return module;
}

bool webkit_window_available() { return true; }

int run_webkit_window(const ApplicationContext& ctx, DispatchFn dispatch, TaskRuntime& runtime,
                      const WebKitWindowOptions& options, std::string* error) {
  std::string why;
  const WindowModule* module = load_window_module(&why);
  if (!module) {
    if (error) *error = "the window module cannot be loaded: " + why;
    return 1;
  }
  return module->run_window(ctx, std::move(dispatch), runtime, options, error);
}

Result<RgbaImage> decode_png(std::span<const unsigned char> bytes) {
  std::string why;
  const WindowModule* module = load_window_module(&why);
  if (!module) return AppError::internal("image decoding needs the window module: " + why);
  return module->decode_png(bytes);
}

#else

const WindowModule* load_window_module(std::string* error) {
  if (error) *error = "this build has no window (WebKitGTK was not found when it was configured)";
  return nullptr;
}

bool webkit_window_available() { return false; }

int run_webkit_window(const ApplicationContext&, DispatchFn, TaskRuntime&, const WebKitWindowOptions&,
                      std::string* error) {
  if (error) *error = "this build has no window (WebKitGTK was not found when it was configured)";
  return 1;
}

Result<RgbaImage> decode_png(std::span<const unsigned char>) {
  return AppError::internal("image decoding needs the window's libraries, which this build lacks");
}

#endif

}  // namespace quillora::platform
