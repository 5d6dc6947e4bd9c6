// The process-wide log. Events carry a target (the raising module's path,
// e.g. "quillora_lib::db") and a level; spans tag the events raised inside
// them (a command body runs in a span named after the command). Events raised
// before init_logging are not recorded.
//
// Thread safety: every function here may be called from any thread.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace quillora::logging {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError };

// Formats are done by the caller's thread; writing happens elsewhere.
void emit(Level level, std::string_view target, std::string message);

template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  emit(Level::kTrace, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  emit(Level::kDebug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  emit(Level::kInfo, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  emit(Level::kWarn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  emit(Level::kError, target, fmt::format(f, std::forward<A>(a)...));
}

// Tags the events of the current thread with `name` while it lives; logs the
// span's busy time when it closes.
class Span {
 public:
  explicit Span(std::string name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::string name_;
  long long started_ns_;
};

}  // namespace quillora::logging
