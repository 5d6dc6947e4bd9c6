// List helpers shared by queries and reports.
#pragma once

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "error/result.h"

namespace quillora::db {

template <class T>
struct unwrap_optional {
  using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
  using type = T;
};

// Maps `in` through `f`, in order. `f` may return a value, an optional (an
// absent value is left out), or a Result of either (the first error ends the
// walk and is returned).
template <class In, class F>
auto collect_mapped(const In& in, F&& f) {
  using R = std::decay_t<std::invoke_result_t<F, decltype(*std::begin(in))>>;
  if constexpr (error::is_result_v<R>) {
    using V = typename R::value_type;
    using Out = typename unwrap_optional<V>::type;
    std::vector<Out> out;
    out.reserve(std::size(in));
    for (const auto& x : in) {
      R r = f(x);
      if (!r.ok()) return Result<std::vector<Out>>(std::move(r).error());
      if constexpr (std::is_same_v<Out, V>) {
        out.push_back(std::move(r).value());
      } else if (auto v = std::move(r).value()) {
        out.push_back(std::move(*v));
      }
    }
    return Result<std::vector<Out>>(std::move(out));
  } else {
    using Out = typename unwrap_optional<R>::type;
    std::vector<Out> out;
    out.reserve(std::size(in));
    for (const auto& x : in) {
      if constexpr (std::is_same_v<Out, R>) {
        out.push_back(f(x));
      } else if (auto v = f(x)) {
        out.push_back(std::move(*v));
      }
    }
    return out;
  }
}

// Stable sort by `less`. Text keys compare byte by byte (std::string's
// operator<), with no locale and no case folding; "%Y-%m-%d" dates sort by date.
template <class T, class Less>
void sort_by_comparator(std::vector<T>& items, Less&& less) {
  std::stable_sort(items.begin(), items.end(), std::forward<Less>(less));
}

}  // namespace quillora::db
