// Landing downloaded bank rows as pending imports, and the bookkeeping of how
// a connection's last sync ended. Every bank feed (OFX direct connect,
// SimpleFIN) lands its rows through here.
//
// A pending import is a transactions row with source 'imported', status
// 'uncleared' and a bank transaction id (kPendingImportPredicate); registers,
// reports and balances leave it out until the review accepts or deletes it.
// Within one account a fed row is known by its bank transaction id alone,
// compared exactly. Invariants:
//  (1) an id lands at most once per account: insert_bank_transaction counts
//      every row of the account carrying it, pending or accepted, first;
//  (2) when a new connection starts feeding an account, the earlier feed's
//      ids are retired with a "legacy:" prefix; a retired row whose id is
//      "legacy:" + X takes X back when X is delivered, instead of a second
//      row being landed;
//  (3) the de-duplication is a read then a write with no unique constraint
//      behind it: it holds because every landing runs on the ledger's one
//      writer connection, inside one transaction per landed account.
//
// last_sync is the machine's local wall-clock time "%Y-%m-%d %H:%M:%S" (no
// zone); last_sync_status is "ok", "warning" or a failure class ("error",
// "parse_error", "ofx_error", "simplefin_error", "missing_account");
// last_good_sync is last_sync of the latest "ok" or "warning" outcome, from
// which the next download reaches back (catch_up_seconds).
//
// Thread safety: the functions taking a Connection run on the one their
// caller holds (the writer, inside the caller's transaction) and take no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "db/connection.h"
#include "db/lazy_database.h"
#include "error/result.h"

namespace quillora::services::bank_sync {

// One downloaded row, as the applier prepared it.
struct BankRow {
  std::int64_t account_id = 0;
  std::string bank_transaction_id;  // the feed's own id, exactly as delivered
  std::string date;                 // "%Y-%m-%d"
  std::string payee;                // the payee-rule lookup of the raw text
  std::optional<std::string> memo;  // as delivered, untrimmed
  double amount = 0;                // negative is money leaving the account
  std::optional<std::string> check_number;
  std::optional<std::string> raw_bank_description;  // "(unknown)" when the feed has no text
};

// Counts, re-adopts, inserts, in that order, on `conn` inside the caller's
// transaction: false when the account already holds the id (skipped) or a
// "legacy:" row took it back (re-adopted), true when a pending import was
// inserted. A statement error is returned at once; the caller rolls back.
Result<bool> insert_bank_transaction(db::Connection& conn, const BankRow& row);

// Prefixes "legacy:" to every bank id of the account that has none yet
// (ASCII case ignored in that test); answers the rows changed and logs them
// when there are any. Rows without a bank id are left alone.
Result<std::int64_t> mark_prior_feed_ids_legacy(db::Connection& conn, std::int64_t account_id);

// Status "ok", no error text, warning count 0, last_sync and last_good_sync
// now; inside the applier's transaction. An unknown id changes nothing and is no error.
Result<void> record_sync_ok(db::Connection& conn, std::int64_t connection_id);
// Status "warning" with the upstream text, warning count plus one, last_sync
// and last_good_sync now.
Result<void> record_sync_warning(db::Connection& conn, std::int64_t connection_id, std::string_view warning);

// Stores a failure class and its text, last_sync now, the warning count
// untouched, as one statement on the writer outside any transaction. Never
// fails towards the caller, whose own error is the one reported: a closed
// (or since replaced) ledger or a failing statement only logs the warning
// "Failed to record sync failure in DB". `error` must be free of secrets.
void record_sync_failure(db::LazyDatabase ledger, std::int64_t connection_id, std::string_view status,
                         std::optional<std::string_view> error);

// The furthest back a download may reach, in days.
inline constexpr std::int64_t kSimpleFinLimitDays = 90;
inline constexpr std::int64_t kOfxLimitDays = 365;

// The download window of a SimpleFIN fetch as Unix seconds (start, end): end
// is now, start end minus the day count clamped to 1..90, or 30 days when
// none is given.
std::pair<std::int64_t, std::int64_t> sync_window(std::optional<std::int64_t> days_back);
// The same with `catch_up_span` seconds back in place of the 30 days when no
// day count is given: a sync's own window (catch_up_seconds).
std::pair<std::int64_t, std::int64_t> sync_window(std::optional<std::int64_t> days_back,
                                                  std::int64_t catch_up_span);

// How far back a sync with no day count of its own downloads, in seconds:
// the longer of 30 days and the time since the connection's last good sync
// (last_good_sync, "%Y-%m-%d %H:%M:%S" local; an "ok" or "warning" outcome)
// plus two days, at most `limit_days`. A connection never synced well (or a
// text that does not parse) gets the 30 days. `now` is local_sync_time().
std::int64_t catch_up_seconds(const std::optional<std::string>& last_good_sync, std::string_view now,
                              std::int64_t limit_days);

// "%Y-%m-%d %H:%M:%S" exactly, as a wall-clock time of no zone.
std::optional<date::local_seconds> parse_local_sync_time(std::string_view text);

// The token group of one SimpleFIN download: the active SimpleFIN connection
// ids in the database's order, keeping the synced id and every other id whose
// opened Access URL equals `access_url` byte for byte; a sibling whose
// credentials do not open is dropped, and the synced id is appended when it is
// not among them (an inactive one, or a failed read). Never empty, never fails.
std::vector<std::int64_t> load_sibling_connection_ids(db::LazyDatabase ledger, std::int64_t connection_id,
                                                      std::string_view access_url);

// The local wall-clock time now, "%Y-%m-%d %H:%M:%S", as last_sync holds it.
std::string local_sync_time();

}  // namespace quillora::services::bank_sync
