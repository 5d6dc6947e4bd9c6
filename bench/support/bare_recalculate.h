// The balance calculator's work as plain engine calls, the baseline its
// benchmarks compare against: one pass in register order, only changed rows
// written, the account type read, then the account row; one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::bench {

// Sums one account's amounts in a single read, queues the rows whose stored balance differs from
// the sum, writes those in a second loop, then puts both totals in the accounts row. Call it with
// no transaction open on `db`, since BEGIN does not nest. `today` is compared as text, so it must
// share the date column's format.
inline bool bare_recalculate(sqlite3* db, int64_t account_id, std::string_view today) {
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* sel = nullptr;
  // Within a day amount < 0 sorts last, so deposits count before payments; id settles ties.
  sqlite3_prepare_v2(db,
                     "SELECT id, amount, date, balance_after FROM transactions WHERE account_id = ?1 AND NOT "
                     "(source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL) "
                     "ORDER BY date ASC, (amount < 0) ASC, id ASC",
                     -1, &sel, nullptr);
  sqlite3_bind_int64(sel, 1, account_id);
  double running = 0, through = 0;
  std::vector<std::pair<int64_t, double>> changes;
  while (sqlite3_step(sel) == SQLITE_ROW) {
    running += sqlite3_column_double(sel, 1);
    const char* date = reinterpret_cast<const char*>(sqlite3_column_text(sel, 2));
    // Holds the sum at the last row dated up to today: 100 yesterday, -30 today and 50 tomorrow
    // leave through at 70 and running at 120.
    if (date && std::string_view(date) <= today) through = running;
    // NULL reads as 0.0, so without the type test a missing balance would pass as correct when
    // running is 0.
    if (sqlite3_column_type(sel, 3) == SQLITE_NULL || sqlite3_column_double(sel, 3) != running) {
      changes.emplace_back(sqlite3_column_int64(sel, 0), running);
    }
  }
  sqlite3_finalize(sel);
  sqlite3_stmt* upd = nullptr;
  sqlite3_prepare_v2(db, "UPDATE transactions SET balance_after = ?1 WHERE id = ?2", -1, &upd, nullptr);
  for (const auto& [id, balance] : changes) {
    sqlite3_bind_double(upd, 1, balance);
    sqlite3_bind_int64(upd, 2, id);
    sqlite3_step(upd);
    // A stepped statement refuses new bindings until it is reset.
    sqlite3_reset(upd);
  }
  sqlite3_finalize(upd);
  sqlite3_stmt* typ = nullptr;
  sqlite3_prepare_v2(db, "SELECT account_type = 'investment' FROM accounts WHERE id = ?1", -1, &typ, nullptr);
  sqlite3_bind_int64(typ, 1, account_id);
  sqlite3_step(typ);
  volatile int64_t investment = sqlite3_column_int64(typ, 0);
  (void)investment;
  sqlite3_finalize(typ);
  sqlite3_stmt* acc = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE accounts SET current_balance = ?1, balance_through_today = ?2, "
                     "updated_at = datetime('now') WHERE id = ?3",
                     -1, &acc, nullptr);
  // With no rows counted, both totals are written as 0.
  sqlite3_bind_double(acc, 1, running);
  sqlite3_bind_double(acc, 2, through);
  sqlite3_bind_int64(acc, 3, account_id);
  sqlite3_step(acc);
  sqlite3_finalize(acc);
  return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace quillora::bench
