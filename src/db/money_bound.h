// The words a figure past the money kind's bound (db/money.h) is refused
// with, also for a figure a command works out itself.
#pragma once

#include <string>
#include <string_view>

#include "db/money.h"

namespace quillora::db {

// What a figure past the bound is refused with, after the argument's frame.
inline constexpr std::string_view kMoneyOutOfRange = "amount out of range";

// The whole refusal of a figure a command works out from its arguments (shares
// x price), worded as argument decoding refuses a figure it reads itself.
inline std::string money_out_of_range(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(kMoneyOutOfRange);
}

}  // namespace quillora::db
