// The process-wide log. Events carry a target (the raising module's path,
// e.g. "quillora_lib::db") and a level; spans tag the events raised inside
// them (a command body runs in a span named after the command). Events raised
// before init_logging are not recorded.
//
// The log is plaintext beside an encrypted ledger and its tail goes into
// issue reports, so ledger content never reaches it. The format arguments of
// trace/debug/info/warn/error are restricted to field kinds that cannot carry
// content: integers (ids, counts), bools, durations, file paths, AppError and
// std::error_code (their display texts), and texts wrapped in one of the
// named kinds below (kind, key, version, step, error_text). Amounts, payees,
// memos, names, labels, search texts, file contents, secrets and URLs are
// left out of events at every level; a plain string or a floating-point
// argument does not compile.
//
// Thread safety: every function here may be called from any thread.
#pragma once

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "error/result.h"

namespace quillora::logging {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError };

// The program's version, as every start logs it.
inline constexpr std::string_view kAppVersion = "1.21.2";

// ---- Field kinds ---------------------------------------------------------

// A text that the caller vouches is not ledger content; Tag names its kind.
template <class Tag>
struct SafeText {
  std::string text;
};

struct KindTag {};       // a value from a fixed set: "csv", "ofx", "password"
struct KeyTag {};        // a name the program itself defines: a command, a setting key
struct VersionTag {};    // a program or schema version
struct StepTag {};       // a migration step name
struct ErrorTextTag {};  // an error's display text or an OS/library error message

inline SafeText<KindTag> kind(std::string_view s) { return {std::string(s)}; }
inline SafeText<KeyTag> key(std::string_view s) { return {std::string(s)}; }
inline SafeText<VersionTag> version(std::string_view s) { return {std::string(s)}; }
inline SafeText<StepTag> step(std::string_view s) { return {std::string(s)}; }
inline SafeText<ErrorTextTag> error_text(std::string_view s) { return {std::string(s)}; }

template <class T>
struct is_safe_text : std::false_type {};
template <class Tag>
struct is_safe_text<SafeText<Tag>> : std::true_type {};

template <class T>
struct is_duration : std::false_type {};
template <class R, class P>
struct is_duration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
inline constexpr bool is_char_v = std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                                  std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> ||
                                  std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
                                  std::is_same_v<T, char32_t>;

template <class T, class U = std::remove_cvref_t<T>>
inline constexpr bool is_field_kind_v =
    (std::is_integral_v<U> && !is_char_v<U>) || is_duration<U>::value || is_safe_text<U>::value ||
    std::is_same_v<U, std::filesystem::path> || std::is_same_v<U, AppError> ||
    std::is_same_v<U, std::error_code>;

// ---- Events ----------------------------------------------------------------

// Whether an event of this level and target would reach any output; lets the
// helpers below skip formatting.
bool enabled(Level level, std::string_view target);

// Records one event whose message is already formatted. Callers other than
// the helpers below (the page's own log messages) are responsible for what
// the text holds.
void emit(Level level, std::string_view target, std::string message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
  static_assert((is_field_kind_v<A> && ...),
                "log arguments must be field kinds: an integer, bool, duration, path, AppError, "
                "std::error_code, or a text wrapped in logging::kind/key/version/step/error_text; "
                "ledger content is never logged");
  if (!enabled(level, target)) return;
  emit(level, target, fmt::format(f, std::forward<A>(a)...));
}

template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::kTrace, target, f, std::forward<A>(a)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::kDebug, target, f, std::forward<A>(a)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::kInfo, target, f, std::forward<A>(a)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::kWarn, target, f, std::forward<A>(a)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  log(Level::kError, target, f, std::forward<A>(a)...);
}

// Tags the events of the current thread with `name` while it lives; when it
// closes it logs one info line "close time.busy=… time.idle=…" under
// `target`. Spans nest; a span must close on the thread that opened it.
class Span {
 public:
  explicit Span(std::string name, std::string_view target = "quillora_lib");
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::string name_;
  std::string target_;
  long long started_ns_;
};

// ---- Outputs -----------------------------------------------------------------

// Lines the file writer keeps queued at most; beyond that new lines are dropped.
inline constexpr size_t kQueueCapacity = 128000;
// Daily log files kept in the log folder.
inline constexpr size_t kMaxLogFiles = 30;
// "quillora.log." followed by the UTC date.
inline constexpr std::string_view kLogFilePrefix = "quillora.log";
// The file filter unless QUILLORA_LOG holds a valid one; the console's always.
inline constexpr std::string_view kDefaultFileFilter = "quillora_lib=debug,warn";
inline constexpr std::string_view kConsoleFilter = "quillora_lib=info,warn";
// The environment variable holding a file filter.
inline constexpr const char* kFilterEnvVar = "QUILLORA_LOG";

enum class ConsoleStream { kStdout, kStderr, kNone };

struct LoggingOptions {
  // Where the console copy goes: standard output, or standard error when
  // standard output carries the --stdio replies.
  ConsoleStream console = ConsoleStream::kStdout;
  // The wall clock for timestamps and the file's date; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Receives the console lines in place of `console` when set (tests).
  std::function<void(std::string_view line)> console_sink;
  size_t queue_capacity = kQueueCapacity;
};

// Owns the background writer. While it lives, events are written; destroying
// it writes out what is queued, stops the writer and uninstalls the outputs.
class LoggingGuard {
 public:
  struct Impl;
  explicit LoggingGuard(std::unique_ptr<Impl> impl);
  LoggingGuard(LoggingGuard&&) noexcept;
  LoggingGuard& operator=(LoggingGuard&&) noexcept;
  ~LoggingGuard();

  // Lines the file writer dropped because its queue was full.
  size_t dropped_lines() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Creates `log_dir` (and its parents), opens today's file, starts the
// writer, installs the file and console outputs and logs "Quillora logging
// initialized". Fails with the file system's text when the folder or the
// file cannot be made, and when outputs are already installed.
Result<LoggingGuard> init_logging(const std::filesystem::path& log_dir, LoggingOptions options = {});

}  // namespace quillora::logging

// Renderings of the field kinds inside format strings.
template <class Tag>
struct fmt::formatter<quillora::logging::SafeText<Tag>> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const quillora::logging::SafeText<Tag>& v, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(v.text, ctx);
  }
};

template <>
struct fmt::formatter<std::filesystem::path> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const std::filesystem::path& p, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(p.native(), ctx);
  }
};

template <>
struct fmt::formatter<quillora::AppError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const quillora::AppError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};

template <>
struct fmt::formatter<std::error_code> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const std::error_code& ec, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(ec.message(), ctx);
  }
};
