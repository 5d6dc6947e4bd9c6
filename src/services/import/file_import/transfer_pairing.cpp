/*
 * Finds the stored other side of a transfer by name, amount and date. Candidates are read from the
 * ledger per account, or per pair of accounts for split mirrors, when first asked for, and are
 * then kept in memory. From that point the pools no longer see the ledger, so each later write has
 * to be reported through the note and link methods. Before that point those calls do nothing, and
 * the first read picks up what the ledger holds, which means the ledger must be written before the
 * next search.
 */
#include "services/import/file_import/transfer_pairing.h"

#include <cmath>
#include <utility>

#include "db/connection.h"
#include "services/import/file_import/import_duplicates.h"

namespace quillora::services::file_import {
namespace {

// The difference must be strictly below this, so amounts a whole cent apart do not match.
constexpr double kSameAmount = 0.005;

// Changes only A to Z and leaves other bytes as they are, so names differing in the case of an
// accented letter stay different. Stored and searched names must both go through it to meet in a
// pool.
std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// With two readable dates, the last day of March pairs with the first of April. If either date
// cannot be read as a day, only identical text matches.
bool dates_close(const std::string& stored, std::optional<std::int64_t> stored_day, std::string_view date,
                 std::optional<std::int64_t> day) {
  if (stored_day && day) return std::llabs(*stored_day - *day) <= 1;
  return stored == date;
}

}  // namespace

TransferPairing::Candidate TransferPairing::candidate(std::int64_t id, std::int64_t transaction_id, std::string date,
                                                      double amount) {
  Candidate c{id, transaction_id, std::move(date), std::nullopt, amount};
  // Reads the date from the candidate, since the parameter has been moved from by now.
  c.day = import_day_number(c.date);
  return c;
}

// Files the candidate by name, cents and id, and records the first two under the id, so that
// remove can find it from the id alone.
void TransferPairing::Pool::add(const std::string& folded, Candidate c) {
  const std::int64_t cents = amount_cents(c.amount);
  const std::int64_t id = c.id;
  buckets[folded][cents].insert_or_assign(id, std::move(c));
  where.insert_or_assign(id, std::pair(folded, cents));
}

void TransferPairing::Pool::remove(std::int64_t id) {
  auto at = where.find(id);
  // An id that is not in the pool is ignored, so a caller may report a link without knowing
  // whether the row was ever a candidate.
  if (at == where.end()) return;
  buckets[at->second.first][at->second.second].erase(id);
  where.erase(at);
}

// Answers the lowest id among the matches, whichever bucket holds it, so the result does not
// depend on the order of the amounts. It is a copy and outlives a later remove.
std::optional<TransferPairing::Candidate> TransferPairing::Pool::first(const std::string& folded,
                                                                       std::string_view date, double amount) const {
  auto named = buckets.find(folded);
  if (named == buckets.end()) return std::nullopt;
  const std::optional<std::int64_t> day = import_day_number(date);
  const std::int64_t cents = amount_cents(amount);
  // Amounts within 0.005 of each other lie at most one cent apart.
  const Candidate* best = nullptr;
  // Looking at three buckets avoids a pass over all amounts: for 12.34 these are 1233, 1234 and
  // 1235.
  for (std::int64_t c = cents - 1; c <= cents + 1; ++c) {
    auto bucket = named->second.find(c);
    if (bucket == named->second.end()) continue;
    for (const auto& [id, cand] : bucket->second) {
      // Once id 7 has matched, higher ids in the remaining buckets cannot win. This and the break
      // below rely on a bucket being walked in ascending id order.
      if (best != nullptr && id > best->id) break;
      // Neighbouring buckets also hold amounts a cent or more away, so the real amounts are still
      // compared.
      if (std::fabs(cand.amount - amount) < kSameAmount && dates_close(cand.date, cand.day, date, day)) {
        best = &cand;
        break;
      }
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Reads the account's rows that name a transfer account but have no link yet. The pool is stored
// only after the query has succeeded, so a failed read is tried again at the next call.
Result<TransferPairing::Pool*> TransferPairing::rows_of(std::int64_t account) {
  if (auto it = rows_.find(account); it != rows_.end()) return &it->second;
  Pool pool;
  auto rows = QTRY(conn_.query_map(
      "SELECT id, date, amount, transfer_account_name FROM transactions WHERE account_id = ?1 "
      "AND transfer_transaction_id IS NULL AND transfer_account_name IS NOT NULL ORDER BY id",
      {account}, [](const db::Row& r) {
        return std::pair(fold_ascii(r.get<std::string>(3)),
                         candidate(r.get<std::int64_t>(0), 0, r.get<std::string>(1), r.get<double>(2)));
      }));
  for (auto& [folded, c] : rows) pool.add(folded, std::move(c));
  return &rows_.emplace(account, std::move(pool)).first->second;
}

// Works like rows_of, but the id is that of the split line, and the date comes from its parent
// transaction, whose id is carried along for the answer.
Result<TransferPairing::Pool*> TransferPairing::splits_of(std::int64_t account) {
  if (auto it = splits_.find(account); it != splits_.end()) return &it->second;
  Pool pool;
  auto rows = QTRY(conn_.query_map(
      "SELECT s.id, s.transaction_id, t.date, s.amount, s.transfer_account_name FROM transaction_splits s "
      "JOIN transactions t ON t.id = s.transaction_id WHERE t.account_id = ?1 "
      "AND s.transfer_transaction_id IS NULL AND s.transfer_account_name IS NOT NULL ORDER BY s.id",
      {account}, [](const db::Row& r) {
        return std::pair(fold_ascii(r.get<std::string>(4)),
                         candidate(r.get<std::int64_t>(0), r.get<std::int64_t>(1), r.get<std::string>(2),
                                   r.get<double>(3)));
      }));
  for (auto& [folded, c] : rows) pool.add(folded, std::move(c));
  return &splits_.emplace(account, std::move(pool)).first->second;
}

// Collects the rows of this account that a split line of the other account already links to. The
// order of the pair matters: (A, B) and (B, A) are different pools.
Result<TransferPairing::Pool*> TransferPairing::mirrors_of(std::int64_t this_account, std::int64_t other_account) {
  const auto key = std::pair(this_account, other_account);
  if (auto it = mirrors_.find(key); it != mirrors_.end()) return &it->second;
  Pool pool;
  auto rows = QTRY(conn_.query_map(
      "SELECT m.id, m.date, m.amount FROM transactions m JOIN transaction_splits s ON s.transfer_transaction_id = m.id "
      "JOIN transactions p ON p.id = s.transaction_id WHERE m.account_id = ?1 AND p.account_id = ?2 ORDER BY m.id",
      {this_account, other_account}, [](const db::Row& r) {
        return candidate(r.get<std::int64_t>(0), 0, r.get<std::string>(1), r.get<double>(2));
      }));
  // The pair of accounts already fixes both sides, so no name is needed and all candidates share
  // the empty one.
  for (Candidate& c : rows) pool.add(std::string(), std::move(c));
  return &mirrors_.emplace(key, std::move(pool)).first->second;
}

Result<std::optional<std::int64_t>> TransferPairing::find_unlinked_transfer_row(std::int64_t other_account,
                                                                                std::string_view this_name,
                                                                                std::string_view date, double amount) {
  Pool* pool = QTRY(rows_of(other_account));
  // The two sides have opposite signs: a row of -250 here looks for 250 in the other account.
  // Finding a row does not claim it; it can be answered again until link_row removes it.
  auto found = pool->first(fold_ascii(this_name), date, -amount);
  if (!found) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(found->id);
}

Result<std::optional<TransferSplitMatch>> TransferPairing::find_unlinked_transfer_split(std::int64_t other_account,
                                                                                        std::string_view this_name,
                                                                                        std::string_view date,
                                                                                        double amount) {
  Pool* pool = QTRY(splits_of(other_account));
  // The sign is turned as for whole rows, and the split stays available until link_split.
  auto found = pool->first(fold_ascii(this_name), date, -amount);
  if (!found) return std::optional<TransferSplitMatch>();
  return std::optional<TransferSplitMatch>(TransferSplitMatch{found->id, found->transaction_id});
}

Result<std::optional<std::int64_t>> TransferPairing::find_split_leg_mirror(std::int64_t this_account,
                                                                           std::int64_t other_account,
                                                                           std::string_view date, double amount) {
  Pool* pool = QTRY(mirrors_of(this_account, other_account));
  // The sign is kept here, because the mirror lies in this account and has the same amount as the
  // row being imported.
  auto found = pool->first(std::string(), date, amount);
  if (!found) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(found->id);
}

// A pool not read yet will read the row from the ledger when it is first
// needed, so notes go only to pools already read.
void TransferPairing::note_named_row(std::int64_t account, std::int64_t id, std::string_view name,
                                     std::string_view date, double amount) {
  if (auto it = rows_.find(account); it != rows_.end()) {
    it->second.add(fold_ascii(name), candidate(id, 0, std::string(date), amount));
  }
}

void TransferPairing::note_named_split(std::int64_t account, std::int64_t split_id, std::int64_t transaction_id,
                                       std::string_view name, std::string_view date, double amount) {
  if (auto it = splits_.find(account); it != splits_.end()) {
    it->second.add(fold_ascii(name), candidate(split_id, transaction_id, std::string(date), amount));
  }
}

// Takes the accounts in the order mirrors_of uses for its key, mirror first. The amount must be
// the mirror's own, with its sign, as find_split_leg_mirror compares it unchanged.
void TransferPairing::note_split_leg(std::int64_t mirror_account, std::int64_t parent_account, std::int64_t mirror,
                                     std::string_view date, double amount) {
  if (auto it = mirrors_.find(std::pair(mirror_account, parent_account)); it != mirrors_.end()) {
    it->second.add(std::string(), candidate(mirror, 0, std::string(date), amount));
  }
}

// Takes a row out once it is linked, so that it cannot be paired a second time. If the pool is not
// read yet, its query leaves the row out, provided the link is in the ledger by then.
void TransferPairing::link_row(std::int64_t account, std::int64_t id) {
  if (auto it = rows_.find(account); it != rows_.end()) it->second.remove(id);
}

// Does the same for a split line, by the id of the split and not of its transaction.
void TransferPairing::link_split(std::int64_t account, std::int64_t split_id) {
  if (auto it = splits_.find(account); it != splits_.end()) it->second.remove(split_id);
}

}  // namespace quillora::services::file_import
