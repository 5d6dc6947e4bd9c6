// The duplicate tests of a file import: whether an incoming row looks like
// one the account already held when the import began.
//
// A cash row that carries a FITID is a duplicate of an existing row of the
// account with the same FITID (kept by a file import, or a download's bank
// id), and never of a row a file import kept with another FITID. Otherwise a
// cash row is a duplicate of an existing row of the account dated within one
// day (the same date text when either date is not "%Y-%m-%d"), with the same
// amount in whole cents and a payee whose Jaro-Winkler similarity to the
// incoming one, both lower-cased, is above 0.85. Cents, not a tolerance on
// doubles: -42.17 and -42.18 are two rows, -45.004 and -45.00 are one. An
// existing row is the duplicate of one incoming row of a call at most, so two
// same-day coffees of one file are two rows unless the account held two.
// An investment row is a duplicate of one with the same key. Each existing
// row stands for one incoming row of a call at most, so two identical fills
// of one file are both kept unless the account already held two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::file_import {

// amount × 100 rounded half away from zero; NaN is 0 and values beyond the
// 64-bit range are clamped to it.
std::int64_t amount_cents(double amount);

// The day number of a "%Y-%m-%d" date, or none.
std::optional<std::int64_t> import_day_number(std::string_view date);

// The rows of one account as the cash duplicate test needs them. Loaded once
// per import; rows written by the same call never join it, so they are not
// compared with each other, and each row in it is used up by the first
// incoming row it matches.
class ImportDuplicateIndex {
 public:
  // `kept_fitid`: the FITID a file import kept for the row; `bank_id`: its
  // download's bank transaction id.
  void add(std::string_view date, double amount, std::string_view payee,
           std::optional<std::string> kept_fitid = std::nullopt, std::optional<std::string> bank_id = std::nullopt);
  // Whether the incoming row is a duplicate; the existing row it matched is
  // then used up.
  bool take(std::string_view date, double amount, std::string_view payee, const std::optional<std::string>& fitid);

 private:
  struct Entry {
    std::string payee;  // lower-cased
    std::optional<std::string> kept_fitid;
    bool used = false;
  };
  struct DayKey {
    std::int64_t day;
    std::int64_t cents;
    bool operator==(const DayKey&) const = default;
  };
  struct DayKeyHash {
    std::size_t operator()(const DayKey& k) const noexcept;
  };
  bool take_alike(const std::vector<std::size_t>* entries, const std::string& payee, bool has_fitid);

  std::vector<Entry> entries_;
  std::unordered_map<DayKey, std::vector<std::size_t>, DayKeyHash> by_day_;  // valid dates only
  std::unordered_map<std::string, std::vector<std::size_t>> by_text_;        // key: cents, "|", date text
  std::unordered_map<std::string, std::vector<std::size_t>> by_fitid_;       // kept FITIDs and bank ids
};

// Every row of the account, whatever its source or status, with the FITIDs
// file imports kept for them.
Result<ImportDuplicateIndex> load_duplicate_index(db::Connection& conn, std::int64_t account_id);

bool find_import_duplicate(ImportDuplicateIndex& index, std::string_view date, double amount, std::string_view payee,
                           const std::optional<std::string>& fitid = std::nullopt);

// Keeps a row's FITID in `import_fitids` (one per row, deleted with it; the
// ledger's schema additions make the table). Kept out of
// `bank_transaction_id`, which would make an uncleared file row a pending
// import and take it out of the matching of a later download.
Result<void> keep_import_fitid(db::Connection& conn, std::int64_t transaction_id, const std::string& fitid);

// "{date}|{type}|{symbol}|{shares:.6f}|{price:.4f}|{amount cents}|{fee cents}":
// a fund's dividend and its capital-gain distributions of one date differ in
// their amounts, and so do two buys told apart only by their fees.
std::string investment_import_key(std::string_view date, std::string_view txn_type, std::string_view symbol,
                                  double shares, double price, double amount, double fee);

// How many existing rows of the account carry each key; a duplicate uses one up.
using InvestmentImportKeys = std::unordered_map<std::string, std::size_t>;

// The keys of every investment transaction of the account.
Result<InvestmentImportKeys> load_investment_import_keys(db::Connection& conn, std::int64_t account_id);

}  // namespace quillora::services::file_import
