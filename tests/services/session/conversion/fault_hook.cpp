// The test binary's definition of the conversion's fault points: it forwards
// to the hook a test installs.
#include <mutex>

#include "services/session/conversion/fault_points.h"
#include "services/session/conversion/conversion_support.h"

namespace quillora::testing::conversion {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

FaultHook& hook() {
  static FaultHook h;
  return h;
}

}  // namespace

void set_fault_hook(FaultHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

}  // namespace quillora::testing::conversion

void quillora_conversion_fault_point(quillora::services::conversion::FaultPoint point,
                                     const quillora::services::conversion::FaultContext& context) {
  using namespace quillora::testing::conversion;
  FaultHook current;
  {
    std::lock_guard lock(hook_mutex());
    current = hook();
  }
  if (current) current(point, context);
}
