/*
 * Answers whether an incoming row matches what the account already holds. Cash rows go into an
 * index of lower-cased payees grouped by cents and day, so a lookup compares names only among rows
 * of equal amount; add and contains have to derive cents, day and case in the same way or matches
 * are lost. Investment rows are reduced to one text key each and matched by equality. Both loaders
 * read the whole account once, and later tests need no query.
 */
#include "services/import_qif/import_duplicates.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "db/connection.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/similarity/jaro_winkler.h"

namespace quillora::services::import_qif {
namespace {

// The test is strict, so a similarity of exactly 0.85 is not alike. Two empty payees score 1 and
// match, while an empty one against a name scores 0.
constexpr double kAlikePayees = 0.85;

std::string text_key(std::int64_t cents, std::string_view date) { return fmt::format("{}|{}", cents, date); }

}  // namespace

std::int64_t amount_cents(double amount) {
  // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
  // before the cast.
  if (std::isnan(amount)) return 0;
  const double cents = std::round(amount * 100.0);
  // 2^63 is exactly representable; everything from it up saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (cents >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Strictly below, because -2^63 itself fits the type; +2^63 does not, hence the >= above.
  if (cents < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(cents);
}

std::optional<std::int64_t> import_day_number(std::string_view date) {
  const auto ymd = platform::parse_ymd(date);
  if (!ymd) return std::nullopt;
  return date::sys_days(*ymd).time_since_epoch().count();
}

std::size_t ImportDuplicateIndex::DayKeyHash::operator()(const DayKey& k) const noexcept {
  // The product is taken before the xor. A collision costs only time, since DayKey equality
  // compares both fields.
  return std::hash<std::int64_t>()(k.day * 1000003 ^ k.cents);
}

void ImportDuplicateIndex::add(std::string_view date, double amount, std::string_view payee) {
  const std::int64_t cents = amount_cents(amount);
  std::string lowered = platform::to_lower(payee);
  if (auto day = import_day_number(date)) {
    // Copied here because the name is still needed below, where the last use moves it.
    by_day_[DayKey{*day, cents}].push_back(lowered);
  }
  by_text_[text_key(cents, date)].push_back(std::move(lowered));
}

bool ImportDuplicateIndex::any_alike(const std::vector<std::string>* payees, const std::string& payee) {
  if (payees == nullptr) return false;
  for (const std::string& existing : *payees) {
    if (similarity::jaro_winkler(existing, payee) > kAlikePayees) return true;
  }
  return false;
}

bool ImportDuplicateIndex::contains(std::string_view date, double amount, std::string_view payee) const {
  const std::int64_t cents = amount_cents(amount);
  const std::string lowered = platform::to_lower(payee);
  if (auto day = import_day_number(date)) {
    // Day numbers carry the window across month and year ends: a row of 1 March 2023 is compared
    // with those of 28 February, 1 March and 2 March.
    for (std::int64_t d = *day - 1; d <= *day + 1; ++d) {
      auto it = by_day_.find(DayKey{d, cents});
      if (any_alike(it == by_day_.end() ? nullptr : &it->second, lowered)) return true;
    }
    return false;
  }
  auto it = by_text_.find(text_key(cents, date));
  return any_alike(it == by_text_.end() ? nullptr : &it->second, lowered);
}

Result<ImportDuplicateIndex> load_duplicate_index(db::Connection& conn, std::int64_t account_id) {
  ImportDuplicateIndex index;
  struct Stored {
    std::string date;
    double amount;
    std::string payee;
  };
  auto rows = QTRY(conn.query_map("SELECT date, amount, payee FROM transactions WHERE account_id = ?1", {account_id},
                                  [](const db::Row& r) {
                                    return Stored{r.get<std::string>(0), r.get<double>(1), r.get<std::string>(2)};
                                  }));
  for (const Stored& row : rows) index.add(row.date, row.amount, row.payee);
  return index;
}

bool find_import_duplicate(const ImportDuplicateIndex& index, std::string_view date, double amount,
                           std::string_view payee) {
  return index.contains(date, amount, payee);
}

// Fixed decimals hide tiny differences between doubles: 1 and 1.00000001 shares both print as
// 1.000000. A key to be looked up must be built here too, or it will not equal the loaded ones.
std::string investment_import_key(std::string_view date, std::string_view txn_type, std::string_view symbol,
                                  double shares, double price) {
  return fmt::format("{}|{}|{}|{:.6f}|{:.4f}", date, txn_type, symbol, shares, price);
}

Result<std::unordered_set<std::string>> load_investment_import_keys(db::Connection& conn, std::int64_t account_id) {
  auto keys = QTRY(conn.query_map(
      "SELECT date, txn_type, symbol, shares, price FROM investment_transactions WHERE account_id = ?1", {account_id},
      [](const db::Row& r) {
        // Absent shares or price count as 0, so such a row has the same key as one that states 0.
        return investment_import_key(r.get<std::string>("date"), r.get<std::string>("txn_type"),
                                     r.get<std::string>("symbol"), r.get<std::optional<double>>("shares").value_or(0),
                                     r.get<std::optional<double>>("price").value_or(0));
      }));
  return std::unordered_set<std::string>(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
}

}  // namespace quillora::services::import_qif
