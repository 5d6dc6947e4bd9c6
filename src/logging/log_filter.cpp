/*
 * Turns a comma-separated text into a minimum level per target plus a default, and tests events
 * against them. One bad entry rejects the whole text. Targets are sorted longest first, so the
 * first prefix match in admits() is the most specific. With "quillora_lib=debug,warn", a debug
 * event from "quillora_lib::db" passes, while targets outside that prefix need warn or higher.
 */
#include "logging/log_filter.h"

#include <algorithm>
#include <cctype>

namespace quillora::logging {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_level(std::string_view s) {
  std::string lower;
  for (char c : s) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "trace") return static_cast<int>(Level::kTrace);
  if (lower == "debug") return static_cast<int>(Level::kDebug);
  if (lower == "info") return static_cast<int>(Level::kInfo);
  if (lower == "warn") return static_cast<int>(Level::kWarn);
  if (lower == "error") return static_cast<int>(Level::kError);
  // One above kError, so no event level reaches it.
  if (lower == "off") return 5;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view spec) {
  LogFilter filter;
  bool any = false;
  while (true) {
    const size_t comma = spec.find(',');
    // Without a comma, find() gives npos and substr() takes the rest. Blank parts, as in
    // "info,,warn", are skipped.
    const std::string_view part = trim(spec.substr(0, comma));
    if (!part.empty()) {
      const size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        // A bare word is a level, or else a target admitted at every level.
        if (auto level = parse_level(part)) {
          // When several bare levels are given, the last one wins.
          filter.default_level_ = *level;
        } else if (valid_target(part)) {
          filter.add(part, static_cast<int>(Level::kTrace));
        } else {
          return std::nullopt;
        }
      } else {
        const std::string_view target = trim(part.substr(0, eq));
        const auto level = parse_level(trim(part.substr(eq + 1)));
        if (!valid_target(target) || !level) return std::nullopt;
        filter.add(target, *level);
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  // A text of only blanks and commas counts as no filter, which lets init_logging use its default.
  if (!any) return std::nullopt;
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

// A later directive for the same target replaces the earlier one.
void LogFilter::add(std::string_view target, int min_level) {
  std::erase_if(directives_, [&](const Directive& d) { return d.target == target; });
  directives_.push_back({std::string(target), min_level});
}

bool LogFilter::admits(Level level, std::string_view target) const {
  int min = default_level_;
  for (const Directive& d : directives_) {
    // A plain text prefix, not a module boundary: "quillora_lib" also matches "quillora_library".
    // A target shorter than the directive's cannot match.
    if (target.substr(0, d.target.size()) == d.target) {
      min = d.min_level;
      break;
    }
  }
  return static_cast<int>(level) >= min;
}

}  // namespace quillora::logging
