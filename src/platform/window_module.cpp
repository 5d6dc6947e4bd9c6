#include "platform/window_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "logging/log.h"

// Defined by the module; linked in only where the window sources are part of the program itself
// (the test program), otherwise left null and looked up in the loaded module.
extern "C" const quillora::platform::WindowModule* quillora_window_module() __attribute__((weak));
// The module's bytes inside the program (app/window_module_image.cpp); absent in the test program.
extern "C" const unsigned char quillora_window_module_image[] __attribute__((weak));
extern "C" const unsigned char quillora_window_module_image_end[] __attribute__((weak));

namespace quillora::platform {

#ifdef QUILLORA_HAVE_WEBKIT

namespace {

constexpr std::string_view kTarget = "quillora_lib::platform::window_module";

const WindowModule* check(const WindowModule* module, std::string* why) {
  if (!module) {
    *why = "the window module has no table";
  } else if (module->abi != kWindowModuleAbi || std::strcmp(module->version, QUILLORA_VERSION) != 0) {
    *why = std::string("the window module is from another build (") + module->version + ")";
    module = nullptr;
  }
  return module;
}

// Opens the program's copy of the module from an anonymous memory file: nothing is written to
// disk, and the copy is always the one built with this program.
void* open_image(std::string* why) {
  if (!quillora_window_module_image || !quillora_window_module_image_end) {
    *why = "this program carries no window module";
    return nullptr;
  }
  const int fd = ::memfd_create("quillora-window", MFD_CLOEXEC);
  if (fd < 0) {
    *why = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  const unsigned char* at = quillora_window_module_image;
  while (at < quillora_window_module_image_end) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(quillora_window_module_image_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = std::string("writing the window module: ") + std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      return nullptr;
    }
    at += n;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Kept open for the life of the process: the window and its dialogs run from it. The
  // mapping holds the memory file once the descriptor is closed.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    *why = e ? e : "cannot load the window module";
  }
  ::close(fd);
  return handle;
}

const WindowModule* open_module(std::string* why) {
  if (quillora_window_module) return check(quillora_window_module(), why);
  void* handle = open_image(why);
  if (!handle) return nullptr;
  using Entry = const WindowModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "quillora_window_module"));
  if (!entry) {
    *why = "the carried module has no window table";
    return nullptr;
  }
  const WindowModule* module = check(entry(), why);
  if (module) logging::info(kTarget, "window module loaded from the program's own copy");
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
