/*
 * Decides whether a row about to be imported is already in the account. Loading fills an index
 * with the stored rows, each entered under its bank ids, its day and cents, and its cents and date
 * text; a lookup then tries the FITID first and falls back to amount, date and payee likeness.
 * Lookups change the index: a matched entry is marked used, so one stored row does not absorb
 * several look-alikes, and the order of the lookups matters. Investment rows go another way,
 * through text keys counted per account.
 */
#include "services/import/file_import/import_duplicates.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "db/connection.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/import/similarity/jaro_winkler.h"

namespace quillora::services::file_import {
namespace {

// The comparison is strict, so a score of exactly 0.85 is not a match.
constexpr double kAlikePayees = 0.85;

std::string text_key(std::int64_t cents, std::string_view date) { return fmt::format("{}|{}", cents, date); }

}  // namespace

std::int64_t amount_cents(double amount) {
  if (std::isnan(amount)) return 0;
  // Rounding to whole cents lets amounts be compared exactly: 0.1 + 0.2 and 0.3 differ as doubles
  // but both give 30.
  const double cents = std::round(amount * 100.0);
  // 2^63 is exactly representable; everything from it up saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (cents >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Strict, unlike the upper test, because -2^63 itself fits the type. Both tests precede the
  // cast, which is undefined for values out of range, infinities included.
  if (cents < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(cents);
}

std::optional<std::int64_t> import_day_number(std::string_view date) {
  const auto ymd = platform::parse_ymd(date);
  if (!ymd) return std::nullopt;
  // Counting days makes neighbouring dates differ by 1 across month ends: the day before
  // 2024-03-01 is 2024-02-29.
  return date::sys_days(*ymd).time_since_epoch().count();
}

std::size_t ImportDuplicateIndex::DayKeyHash::operator()(const DayKey& k) const noexcept {
  return std::hash<std::int64_t>()(k.day * 1000003 ^ k.cents);
}

void ImportDuplicateIndex::add(std::string_view date, double amount, std::string_view payee,
                               std::optional<std::string> kept_fitid, std::optional<std::string> bank_id) {
  const std::int64_t cents = amount_cents(amount);
  const std::size_t index = entries_.size();
  if (kept_fitid) by_fitid_[*kept_fitid].push_back(index);
  // An id equal to the kept FITID is not listed twice. This has to stay above the line that moves
  // `kept_fitid` into the entry.
  if (bank_id && bank_id != kept_fitid) by_fitid_[*bank_id].push_back(index);
  entries_.push_back(Entry{platform::to_lower(payee), std::move(kept_fitid)});
  // A date that does not parse gets no day entry and can be found only through its exact text
  // below.
  if (auto day = import_day_number(date)) by_day_[DayKey{*day, cents}].push_back(index);
  by_text_[text_key(cents, date)].push_back(index);
}

bool ImportDuplicateIndex::take_alike(const std::vector<std::size_t>* entries, const std::string& payee,
                                      bool has_fitid) {
  if (entries == nullptr) return false;
  // The first payee above the threshold is taken, not the closest one. `payee` must arrive
  // lower-cased, as the stored ones are.
  for (std::size_t index : *entries) {
    Entry& e = entries_[index];
    // A row kept with a FITID is only ever the duplicate of that FITID.
    if (e.used || (has_fitid && e.kept_fitid)) continue;
    if (similarity::jaro_winkler(e.payee, payee) > kAlikePayees) {
      e.used = true;
      return true;
    }
  }
  return false;
}

bool ImportDuplicateIndex::take(std::string_view date, double amount, std::string_view payee,
                                const std::optional<std::string>& fitid) {
  if (fitid) {
    if (auto same = by_fitid_.find(*fitid); same != by_fitid_.end()) {
      for (std::size_t index : same->second) {
        if (entries_[index].used) continue;
        entries_[index].used = true;
        break;
      }
      // A known FITID is a duplicate even when all its entries are used. Marking one above keeps
      // that stored row from also matching a later row by likeness.
      return true;
    }
  }
  const std::int64_t cents = amount_cents(amount);
  const std::string lowered = platform::to_lower(payee);
  if (auto day = import_day_number(date)) {
    // Allows one day either way, trying the earlier day first: a row of March 11 can match a
    // stored one of March 10, 11 or 12, in that order.
    for (std::int64_t d = *day - 1; d <= *day + 1; ++d) {
      auto it = by_day_.find(DayKey{d, cents});
      if (take_alike(it == by_day_.end() ? nullptr : &it->second, lowered, fitid.has_value())) return true;
    }
    return false;
  }
  // Reached only when the date does not parse; such rows match on identical date text.
  auto it = by_text_.find(text_key(cents, date));
  return take_alike(it == by_text_.end() ? nullptr : &it->second, lowered, fitid.has_value());
}

Result<void> keep_import_fitid(db::Connection& conn, std::int64_t transaction_id, const std::string& fitid) {
  QTRY(conn.execute("INSERT INTO import_fitids (transaction_id, fitid) VALUES (?1, ?2)", {transaction_id, fitid}));
  return {};
}

Result<ImportDuplicateIndex> load_duplicate_index(db::Connection& conn, std::int64_t account_id) {
  ImportDuplicateIndex index;
  struct Stored {
    std::string date;
    double amount;
    std::string payee;
    std::optional<std::string> fitid;
    std::optional<std::string> bank_id;
  };
  auto rows = QTRY(conn.query_map(
      "SELECT t.date, t.amount, t.payee, f.fitid, t.bank_transaction_id FROM transactions t "
      "LEFT JOIN import_fitids f ON f.transaction_id = t.id WHERE t.account_id = ?1",
      {account_id}, [](const db::Row& r) {
        // Columns are read by position, so these indexes must follow the order of the SELECT list.
        return Stored{r.get<std::string>(0), r.get<double>(1), r.get<std::string>(2),
                      r.get<std::optional<std::string>>(3), r.get<std::optional<std::string>>(4)};
      }));
  for (Stored& row : rows) index.add(row.date, row.amount, row.payee, std::move(row.fitid), std::move(row.bank_id));
  return index;
}

bool find_import_duplicate(ImportDuplicateIndex& index, std::string_view date, double amount, std::string_view payee,
                           const std::optional<std::string>& fitid) {
  return index.take(date, amount, payee, fitid);
}

std::string investment_import_key(std::string_view date, std::string_view txn_type, std::string_view symbol,
                                  double shares, double price, double amount, double fee) {
  // Fixed decimals and whole cents hide floating-point noise: 10 shares at 5.5 for -55 without a
  // fee end in "10.000000|5.5000|-5500|0".
  return fmt::format("{}|{}|{}|{:.6f}|{:.4f}|{}|{}", date, txn_type, symbol, shares, price, amount_cents(amount),
                     amount_cents(fee));
}

Result<InvestmentImportKeys> load_investment_import_keys(db::Connection& conn, std::int64_t account_id) {
  auto keys = QTRY(conn.query_map(
      "SELECT date, txn_type, symbol, shares, price, amount, fee FROM investment_transactions WHERE account_id = ?1",
      {account_id}, [](const db::Row& r) {
        // A NULL number reads as 0, so it gives the same key as a stored zero.
        auto number = [&](const char* column) { return r.get<std::optional<double>>(column).value_or(0); };
        return investment_import_key(r.get<std::string>("date"), r.get<std::string>("txn_type"),
                                     r.get<std::string>("symbol"), number("shares"), number("price"),
                                     number("amount"), number("fee"));
      }));
  InvestmentImportKeys counts;
  // Counted rather than merely noted, so two identical stored trades give 2.
  for (std::string& key : keys) ++counts[std::move(key)];
  return counts;
}

}  // namespace quillora::services::file_import
