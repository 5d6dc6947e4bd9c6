/*
 * Turns dates and instants into text, and date text back into dates. Stamps go from the instant
 * through local_time, which applies the machine's zone, and then to strftime; the RFC 3339 form
 * takes only the zone's offset from there and does its own calendar split. Plain dates go through
 * parse_ymd and format_ymd, which touch neither clock nor zone. Nothing is kept between calls.
 */
#include "platform/calendar.h"

#include <fmt/format.h>

namespace quillora::platform {
namespace {

// The result must fit in 64 bytes with its terminator: strftime returns 0 when it does not, and
// the text would then come back empty.
std::string format_local(std::chrono::system_clock::time_point at, const char* format) {
  const std::tm local = local_time(at);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

}  // namespace

std::string local_today() { return format_local(std::chrono::system_clock::now(), "%Y-%m-%d"); }

std::optional<date::year_month_day> parse_ymd(std::string_view text) {
  size_t pos = 0;
  // Reads digits from pos and stops at max_digits, so a longer run leaves its rest for the next
  // check: in "2024-011-05" the month takes "01", and the dash test then meets "1" and fails.
  auto number = [&](size_t min_digits, size_t max_digits) -> std::optional<unsigned> {
    unsigned value = 0;
    size_t n = 0;
    while (pos < text.size() && n < max_digits && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    return value;
  };
  auto dash = [&] { return pos < text.size() && text[pos++] == '-'; };
  const auto y = number(4, 4);
  if (!y || !dash()) return std::nullopt;
  const auto m = number(1, 2);
  if (!m || !dash()) return std::nullopt;
  const auto d = number(1, 2);
  if (!d || pos != text.size()) return std::nullopt;
  const date::year_month_day ymd{date::year{static_cast<int>(*y)}, date::month{*m}, date::day{*d}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string format_ymd(date::year_month_day d) {
  const int y = static_cast<int>(d.year());
  const unsigned m = static_cast<unsigned>(d.month());
  const unsigned day = static_cast<unsigned>(d.day());
  // Reports and projections format a date per row: skip the format parser
  // for the four-digit years every ledger date has.
  if (y >= 0 && y <= 9999 && m <= 99 && day <= 99) {
    // Filling with dashes first leaves positions 4 and 7 as the separators, so only digits are
    // written below.
    std::string out(10, '-');
    out[0] = static_cast<char>('0' + y / 1000);
    out[1] = static_cast<char>('0' + y / 100 % 10);
    out[2] = static_cast<char>('0' + y / 10 % 10);
    out[3] = static_cast<char>('0' + y % 10);
    out[5] = static_cast<char>('0' + m / 10);
    out[6] = static_cast<char>('0' + m % 10);
    out[8] = static_cast<char>('0' + day / 10);
    out[9] = static_cast<char>('0' + day % 10);
    return out;
  }
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

std::tm local_time(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::string local_file_stamp(std::chrono::system_clock::time_point at) { return format_local(at, "%Y%m%d-%H%M%S"); }

std::string local_date_time(std::chrono::system_clock::time_point at) {
  return format_local(at, "%Y-%m-%d %H:%M:%S");
}

std::string format_rfc3339(std::chrono::system_clock::time_point at, std::chrono::seconds utc_offset) {
  using namespace std::chrono;
  // Shifting the instant by the offset lets the calendar split below, which knows no zones, yield
  // wall-clock fields.
  const auto local = at + utc_offset;
  // floor rounds towards the past, so the fraction is never negative: half a second before the
  // epoch gives second -1 and 500000000 nanos.
  const auto secs = floor<seconds>(local);
  const long long nanos = duration_cast<nanoseconds>(local - secs).count();
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
    else out += fmt::format(".{:09}", nanos);
  }
  const long long off = utc_offset.count();
  // The sign is printed apart, so the division works on the magnitude: -12600 seconds becomes 210
  // minutes and prints as -03:30.
  const long long abs_min = (off < 0 ? -off : off) / 60;
  out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', abs_min / 60, abs_min % 60);
  return out;
}

std::string local_rfc3339(std::chrono::system_clock::time_point at) {
  return format_rfc3339(at, std::chrono::seconds(local_time(at).tm_gmtoff));
}

}  // namespace quillora::platform
