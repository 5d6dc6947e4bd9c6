#include "platform/calendar.h"

#include <fmt/format.h>

#include <ctime>

namespace quillora::platform {

std::string local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

std::optional<date::year_month_day> parse_ymd(std::string_view text) {
  size_t pos = 0;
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
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace quillora::platform
