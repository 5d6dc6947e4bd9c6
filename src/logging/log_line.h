// How one event looks on a line: timestamp, level, the enclosing spans,
// target, message. The console may colour the level and the spans.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace quillora::logging {

// Local time as "%Y-%m-%dT%H:%M:%S%.3f" (milliseconds, no zone).
std::string format_timestamp(std::chrono::system_clock::time_point at);

// "2026-12-15T09:30:00.125  INFO unlock_database: quillora_lib::db: Opened"
std::string format_log_line(std::string_view timestamp, Level level, std::string_view target,
                            const std::vector<const std::string*>& spans, std::string_view message, bool colour);

// A span's busy time as the close line shows it: "1.23ms", "45.6µs", "812ns".
std::string format_span_time(long long ns);

// Whether the console may use colour codes: unless NO_COLOR is non-empty.
bool console_colour_allowed();

}  // namespace quillora::logging
