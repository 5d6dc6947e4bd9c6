// Calendar dates as the ledger stores them: "%Y-%m-%d" text.
#pragma once

#include <date/date.h>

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

}  // namespace quillora::platform
