// Mutex wrappers that remember a fault. When an exception escapes a closure
// that holds the lock, the lock is marked poisoned for the rest of its owner's
// life; later holders are told so instead of seeing half-changed data. An
// AppError returned as a value is not a fault and does not poison.
//
// Thread safety: both classes are safe to share between threads.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "error/result.h"

namespace quillora::platform {

// Runs f under `lock`, marking `poisoned` when f throws.
template <class F>
decltype(auto) run_poisoning(std::atomic<bool>& poisoned, F&& f) {
  struct Marker {
    std::atomic<bool>& flag;
    int exceptions = std::uncaught_exceptions();
    ~Marker() {
      if (std::uncaught_exceptions() > exceptions) flag.store(true);
    }
  } marker{poisoned};
  return f();
}

// The error a poisoned lock reports: "Internal error: <prefix>poisoned lock: ...".
inline AppError poisoned_error(std::string_view prefix) {
  return AppError::internal(std::string(prefix) + std::string(error::kPoisonedLockDetail));
}

template <class T>
class PoisonMutex {
 public:
  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Runs f(T&) holding the lock and returns its Result; a poisoned lock yields
  // poisoned_error(prefix) without running f. f must return a Result.
  template <class F>
  auto with(std::string_view poison_prefix, F&& f) -> std::invoke_result_t<F, T&> {
    std::scoped_lock guard(mutex_);
    if (poisoned_.load()) return poisoned_error(poison_prefix);
    return run_poisoning(poisoned_, [&]() -> decltype(auto) { return f(value_); });
  }

  // Runs f(T&) holding the lock whatever the flag says; for callers that
  // decide themselves what a poisoned lock means. Returns f's value.
  template <class F>
  decltype(auto) with_unchecked(F&& f, bool* was_poisoned = nullptr) {
    std::scoped_lock guard(mutex_);
    if (was_poisoned) *was_poisoned = poisoned_.load();
    return run_poisoning(poisoned_, [&]() -> decltype(auto) { return f(value_); });
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;  // guarded by mutex_
};

// Reader/writer variant for slots read by many commands at once. Only a fault
// under the write side poisons: readers cannot have changed the value, so a
// failed command leaves the slot usable for the next one.
template <class T>
class PoisonSharedMutex {
 public:
  template <class... Args>
  explicit PoisonSharedMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonSharedMutex(const PoisonSharedMutex&) = delete;
  PoisonSharedMutex& operator=(const PoisonSharedMutex&) = delete;

  template <class F>
  auto read(std::string_view poison_prefix, F&& f) -> std::invoke_result_t<F, const T&> {
    std::shared_lock guard(mutex_);
    if (poisoned_.load()) return poisoned_error(poison_prefix);
    return f(std::as_const(value_));
  }

  template <class F>
  auto write(std::string_view poison_prefix, F&& f) -> std::invoke_result_t<F, T&> {
    std::unique_lock guard(mutex_);
    if (poisoned_.load()) return poisoned_error(poison_prefix);
    return run_poisoning(poisoned_, [&]() -> decltype(auto) { return f(value_); });
  }

  template <class F>
  decltype(auto) read_unchecked(F&& f, bool* was_poisoned = nullptr) {
    std::shared_lock guard(mutex_);
    if (was_poisoned) *was_poisoned = poisoned_.load();
    return f(std::as_const(value_));
  }

  template <class F>
  decltype(auto) write_unchecked(F&& f, bool* was_poisoned = nullptr) {
    std::unique_lock guard(mutex_);
    if (was_poisoned) *was_poisoned = poisoned_.load();
    return run_poisoning(poisoned_, [&]() -> decltype(auto) { return f(value_); });
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;  // guarded by mutex_
};

}  // namespace quillora::platform
