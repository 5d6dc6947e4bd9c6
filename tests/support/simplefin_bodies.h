// Account-set bodies for the loopback SimpleFIN bridge (simplefin_fake.h):
// a transaction, a remote account and the time stamps they carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <date/date.h>
#include <nlohmann/json.hpp>

namespace quillora::testing {

// Noon UTC of a date, so the local date is that date in every zone from
// UTC-11 to UTC+11.
inline std::int64_t noon_utc(int y, unsigned m, unsigned d) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             date::sys_days(date::year{y} / date::month{m} / date::day{d}).time_since_epoch() + std::chrono::hours(12))
      .count();
}

inline nlohmann::json txn(const std::string& id, const std::string& amount, std::int64_t posted,
                          bool pending = false) {
  return {{"id", id}, {"posted", posted}, {"amount", amount}, {"description", "Row " + id}, {"pending", pending}};
}

inline nlohmann::json remote_account(const std::string& id, const std::string& balance,
                                     nlohmann::json transactions = nlohmann::json::array(),
                                     nlohmann::json org = {{"name", "First Bank"}}) {
  return {{"id", id},
          {"name", "Remote " + id},
          {"currency", "USD"},
          {"balance", balance},
          {"balance-date", noon_utc(2024, 3, 6)},
          {"org", org},
          {"transactions", transactions}};
}

}  // namespace quillora::testing
