// The fault every slot of the application state reports when its lock is
// poisoned, and the one way the slots take their locks.
#pragma once

#include <stdexcept>

#include "platform/poison_lock.h"

namespace quillora::state {

// Thrown when a small slot's lock is poisoned; what() names the lock.
class StateFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Runs f(T&) under `m`, throwing StateFault(message) when the lock is poisoned.
template <class T, class F>
decltype(auto) locked(platform::PoisonMutex<T>& m, const char* message, F&& f) {
  return m.with_unchecked([&](T& value) -> decltype(auto) {
    if (m.is_poisoned()) throw StateFault(message);
    return f(value);
  });
}

}  // namespace quillora::state
