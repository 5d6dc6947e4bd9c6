// Calendar dates as the ledger stores them ("%Y-%m-%d" text), and the local
// wall-clock stamps written into file names, listings and the config file.
// Local means the machine's zone (TZ) at the instant given.
#pragma once

#include <date/date.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

// The machine's local calendar date at the moment of the call, "%Y-%m-%d".
std::string local_today();

// "%Y-%m-%d" read leniently, as stored schedules may hold it: a four-digit
// year, a one- or two-digit month and day, nothing around them; a date that
// does not exist (February 30) is absent.
std::optional<date::year_month_day> parse_ymd(std::string_view text);

// "%Y-%m-%d" with the year zero-padded to four digits.
std::string format_ymd(date::year_month_day d);

// `at` broken down in the local zone, to the whole second (truncated).
std::tm local_time(std::chrono::system_clock::time_point at);

// `at` as local "%Y%m%d-%H%M%S": the stamp in backup names, kept plain
// copies and moved-aside key files.
std::string local_file_stamp(std::chrono::system_clock::time_point at);

// `at` as local "%Y-%m-%d %H:%M:%S": a file's modified time in a listing.
std::string local_date_time(std::chrono::system_clock::time_point at);

// RFC 3339 with a numeric offset (never Z) and the fewest of 3, 6 or 9
// fraction digits that hold the time exactly, none when it is whole.
std::string format_rfc3339(std::chrono::system_clock::time_point at, std::chrono::seconds utc_offset);

// format_rfc3339 of `at` with the local zone's offset at that instant.
std::string local_rfc3339(std::chrono::system_clock::time_point at);

}  // namespace quillora::platform
