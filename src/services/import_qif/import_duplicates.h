// The duplicate tests of a file import: whether an incoming row looks like
// one the account already held when the import began.
//
// A cash row is a duplicate of an existing row of the account dated within
// one day (the same date text when either date is not "%Y-%m-%d"), with the
// same amount in whole cents and a payee whose Jaro-Winkler similarity to the
// incoming one, both lower-cased, is above 0.85. Cents, not a tolerance on
// doubles: -42.17 and -42.18 are two rows, -45.004 and -45.00 are one.
// An investment row is a duplicate of one with the same key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::import_qif {

// amount × 100 rounded half away from zero; NaN is 0 and values beyond the
// 64-bit range are clamped to it.
std::int64_t amount_cents(double amount);

// The day number of a "%Y-%m-%d" date, or none.
std::optional<std::int64_t> import_day_number(std::string_view date);

// The rows of one account as the cash duplicate test needs them. Loaded once
// per import and never updated by it, so rows written by the same call are
// not compared with each other.
class ImportDuplicateIndex {
 public:
  void add(std::string_view date, double amount, std::string_view payee);
  bool contains(std::string_view date, double amount, std::string_view payee) const;

 private:
  struct DayKey {
    std::int64_t day;
    std::int64_t cents;
    bool operator==(const DayKey&) const = default;
  };
  struct DayKeyHash {
    std::size_t operator()(const DayKey& k) const noexcept;
  };
  static bool any_alike(const std::vector<std::string>* payees, const std::string& payee);

  std::unordered_map<DayKey, std::vector<std::string>, DayKeyHash> by_day_;  // valid dates only
  std::unordered_map<std::string, std::vector<std::string>> by_text_;        // key: cents, "|", date text
};

// Every row of the account, whatever its source or status.
Result<ImportDuplicateIndex> load_duplicate_index(db::Connection& conn, std::int64_t account_id);

bool find_import_duplicate(const ImportDuplicateIndex& index, std::string_view date, double amount,
                           std::string_view payee);

// "{date}|{type}|{symbol}|{shares:.6f}|{price:.4f}".
std::string investment_import_key(std::string_view date, std::string_view txn_type, std::string_view symbol,
                                  double shares, double price);

// The keys of every investment transaction of the account.
Result<std::unordered_set<std::string>> load_investment_import_keys(db::Connection& conn, std::int64_t account_id);

}  // namespace quillora::services::import_qif
