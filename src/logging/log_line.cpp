/*
 * Turns the parts of a log event into one line of text. The caller formats the time first and
 * passes it in as text, along with the level, span names, target and message, which are joined in
 * that order. The colour flag adds escape codes around the parts but leaves the words and spacing
 * the same. No state is kept between calls.
 */
#include "logging/log_line.h"

#include <time.h>

#include <cstdlib>

#include <fmt/format.h>

namespace quillora::logging {
namespace {

// Names are padded to five characters so that what follows the level starts in the same column on
// each line.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::kTrace: return "TRACE";
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return " INFO";
    case Level::kWarn: return " WARN";
    case Level::kError: return "ERROR";
  }
  return "?????";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::kTrace: return "\x1b[35m";
    case Level::kDebug: return "\x1b[34m";
    case Level::kInfo: return "\x1b[32m";
    case Level::kWarn: return "\x1b[33m";
    case Level::kError: return "\x1b[31m";
  }
  return "";
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(at);
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(ms));
  std::tm local{};
  localtime_r(&secs, &local);
  // The remainder is negative before 1970, while secs was floored. At -1 ms, secs is -1 and millis
  // is -1, so adding 1000 prints .999 of the earlier second.
  const long millis = static_cast<long>((ms.time_since_epoch() % std::chrono::seconds(1)).count());
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis < 0 ? millis + 1000 : millis);
}

std::string format_log_line(std::string_view timestamp, Level level, std::string_view target,
                            const std::vector<const std::string*>& spans, std::string_view message, bool colour) {
  std::string line;
  line.reserve(timestamp.size() + target.size() + message.size() + 32);
  if (colour) line += "\x1b[2m";
  line += timestamp;
  if (colour) line += "\x1b[0m";
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_name(level);
  if (colour) line += "\x1b[0m";
  line += ' ';
  // Spans a and b give "a:b: ", and no spans add nothing. The pointers are dereferenced unchecked,
  // so none may be null.
  for (size_t i = 0; i < spans.size(); ++i) {
    if (colour) line += "\x1b[1m";
    line += *spans[i];
    if (colour) line += "\x1b[0m";
    line += i + 1 < spans.size() ? ":" : ": ";
  }
  if (colour) line += "\x1b[2m";
  line += target;
  line += ':';
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += message;
  return line;
}

// Divides by 1000 until the value is below 1000, keeping about three digits: 1234567 becomes
// 1234.567, then 1.234567, printed as "1.23ms". Negative input counts as 0.
std::string format_span_time(long long ns) {
  double t = static_cast<double>(ns < 0 ? 0 : ns);
  for (const char* unit : {"ns", "µs", "ms"}) {
    if (t < 10.0) return fmt::format("{:.2f}{}", t, unit);
    if (t < 100.0) return fmt::format("{:.1f}{}", t, unit);
    if (t < 1000.0) return fmt::format("{:.0f}{}", t, unit);
    t /= 1000.0;
  }
  return fmt::format("{:.2f}s", t);
}

bool console_colour_allowed() {
  const char* v = std::getenv("NO_COLOR");
  return v == nullptr || *v == '\0';
}

}  // namespace quillora::logging
