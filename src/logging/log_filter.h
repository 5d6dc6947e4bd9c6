// Target filters: a comma-separated list of directives. "target=level" admits
// the events whose target begins with that text at that level or more
// severe; a bare level applies to every other event (without one, other
// events are dropped). When several targets
// match, the longest wins. "off" admits nothing.
//
// Thread safety: a LogFilter is immutable after parsing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace quillora::logging {

class LogFilter {
 public:
  // Nothing when `spec` is not a valid filter (empty, an unknown level, an
  // empty target, stray characters).
  static std::optional<LogFilter> parse(std::string_view spec);

  bool admits(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int min_level;  // Level as int; kOff admits nothing
  };
  static constexpr int kOff = 5;

  void add(std::string_view target, int min_level);

  int default_level_ = kOff;  // without a bare level, unmatched targets are off
  std::vector<Directive> directives_;  // longest target first
};

}  // namespace quillora::logging
