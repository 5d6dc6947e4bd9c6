// The money kind: every money figure a command takes (transaction and split amounts,
// opening and updated balances, credit limits, budgets, goal targets, loan figures,
// prices, share counts) is a Money, so one decoder bounds them all. It reads and
// converts like the double it holds.
#pragma once

#include <optional>

namespace quillora::db {

// Past this magnitude a double no longer holds exact cents, and sums of such figures
// can overflow to infinity, after which no balance could be shown again.
inline constexpr double kMaxMoneyMagnitude = 90'000'000'000'000.0;

struct Money {
  double value = 0;

  constexpr Money() = default;
  constexpr Money(double v) : value(v) {}  // NOLINT: a Money is used as its double
  constexpr operator double() const { return value; }  // NOLINT
  constexpr Money& operator+=(double d) {
    value += d;
    return *this;
  }
  constexpr Money& operator-=(double d) {
    value -= d;
    return *this;
  }
};

// True for a figure within the bound: finite, of magnitude at most
// kMaxMoneyMagnitude. Every reader of outside numbers keeps to it.
constexpr bool within_money_bound(double v) { return v >= -kMaxMoneyMagnitude && v <= kMaxMoneyMagnitude; }

// The double of an optional figure, for code that keeps optional doubles.
inline std::optional<double> as_double(const std::optional<Money>& m) {
  return m ? std::optional<double>(m->value) : std::nullopt;
}

}  // namespace quillora::db
