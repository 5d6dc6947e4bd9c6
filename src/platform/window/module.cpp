/*
 * Hands out one constant table, shared by all callers, with the module's ABI number, version and
 * entry points.
 */
#include "platform/window/window_impl.h"
#include "platform/window_module.h"

extern "C" const quillora::platform::WindowModule* quillora_window_module() {
  namespace impl = quillora::platform::window_impl;
  static const quillora::platform::WindowModule table{
      quillora::platform::kWindowModuleAbi, QUILLORA_VERSION, &impl::run_webkit_window, &impl::make_gtk_dialogs,
      &impl::decode_png};
  return &table;
}
