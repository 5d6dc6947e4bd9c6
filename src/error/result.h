// Result<T>: a value or an AppError, returned by everything that can fail.
// Exceptions are reserved for faults; a host answers them as "Internal error: ".
//
// QTRY(expr) unwraps a Result inside a function that itself returns a Result:
// on error it returns the error, otherwise it yields the value (g++ statement
// expression). `auto n = QTRY(count_rows(conn));`
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "error/app_error.h"

namespace quillora::error {

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}  // NOLINT: implicit by design
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT
  template <class U,
            std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                 !std::is_same_v<std::decay_t<U>, AppError> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}  // NOLINT
  Result(AppError e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }

  const AppError& error() const& { assert(!ok()); return std::get<1>(v_); }
  AppError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(AppError e) : err_(std::move(e)) {}  // NOLINT: implicit by design

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const AppError& error() const& { assert(!ok()); return *err_; }
  AppError&& error() && { assert(!ok()); return std::move(*err_); }

 private:
  std::optional<AppError> err_;
};

inline Result<void> ok() { return {}; }

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
template <class T>
inline constexpr bool is_result_v = is_result<std::decay_t<T>>::value;

}  // namespace quillora::error

namespace quillora {
using error::Result;
}  // namespace quillora

#define QTRY(expr)                                           \
  ({                                                         \
    auto&& qtry_result_ = (expr);                            \
    if (!qtry_result_.ok()) return std::move(qtry_result_).error(); \
    std::move(qtry_result_).value();                         \
  })
