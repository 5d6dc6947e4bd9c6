// Values bound to SQL parameters. Every value reaches the engine through a
// bound parameter (?1, ?2, ...): none is ever spliced into SQL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/money.h"

namespace quillora::db {

using Blob = std::vector<unsigned char>;

class Value {
 public:
  using Storage = std::variant<std::monostate, int64_t, double, std::string, Blob>;

  Value() = default;
  Value(std::nullptr_t) {}                                          // NOLINT
  Value(std::nullopt_t) {}                                          // NOLINT
  Value(bool b) : v_(int64_t{b ? 1 : 0}) {}                         // NOLINT
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) : v_(static_cast<int64_t>(i)) {}                       // NOLINT
  Value(double d) : v_(d) {}                                        // NOLINT
  Value(Money m) : v_(m.value) {}                                   // NOLINT
  Value(float d) : v_(static_cast<double>(d)) {}                    // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                        // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}                 // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                      // NOLINT
  Value(Blob b) : v_(std::move(b)) {}                               // NOLINT
  template <class T>
  Value(const std::optional<T>& o) {                                // NOLINT
    if (o) *this = Value(*o);
  }

  const Storage& storage() const { return v_; }
  bool is_null() const { return v_.index() == 0; }

 private:
  Storage v_;
};

using Params = std::vector<Value>;

// The values of one statement run, seen where they lie: a braced list written at the call (it
// lives until the call's statement ends) or a Params. A braced list copied into a Params cost
// every call a vector and a copy of each text. Not to be kept past the call.
class ParamsRef {
 public:
  ParamsRef() = default;
  // The list outlives the call it is written in, which is as long as a ParamsRef is used.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  ParamsRef(std::initializer_list<Value> list) : data_(list.begin()), size_(list.size()) {}  // NOLINT
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  ParamsRef(const Params& params) : data_(params.data()), size_(params.size()) {}            // NOLINT

  const Value* begin() const { return data_; }
  const Value* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  const Value& operator[](size_t i) const { return data_[i]; }

 private:
  const Value* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace quillora::db
