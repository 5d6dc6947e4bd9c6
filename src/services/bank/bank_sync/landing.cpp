/*
 * Holds the database and time steps that the sync code shares: storing a delivered row once,
 * writing a connection's sync status, and working out how far back to download. The record
 * functions write the time as local text; parse_local_sync_time reads it back, and
 * catch_up_seconds derives from it the span that sync_window turns into Unix seconds. The
 * functions taking a Connection run on the caller's connection and pass errors up; those taking a
 * LazyDatabase open their own access and deal with failures themselves.
 */
#include "services/bank/bank_sync/landing.h"

#include <algorithm>
#include <chrono>

#include "db/access.h"
#include "db/database.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/bank_sync.h"

namespace quillora::services::bank_sync {
namespace {

// Both look a row up by its feed id. Without statistics the planner would
// take an account index instead and walk the whole account for every
// delivered line, so the feed-id index is named.
constexpr std::string_view kCountId =
    "SELECT COUNT(*) FROM transactions INDEXED BY idx_transactions_bank_txn_id\n"
    "WHERE account_id = ?1 AND bank_transaction_id = ?2";

// Turns 'legacy:T1' back into 'T1' when the feed delivers T1 again, so a row marked by kMarkLegacy
// is recognised rather than stored twice.
constexpr std::string_view kReadopt =
    "UPDATE transactions INDEXED BY idx_transactions_bank_txn_id SET bank_transaction_id = ?2\n"
    "WHERE account_id = ?1 AND bank_transaction_id = 'legacy:' || ?2";

constexpr std::string_view kInsert =
    "INSERT INTO transactions\n"
    "(account_id, date, payee, memo, amount, check_number, status, source,\n"
    " bank_transaction_id, raw_bank_description)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'uncleared', 'imported', ?7, ?8)";

// The NOT LIKE test keeps a marked id from getting a second prefix, which kReadopt could not
// match; running this twice changes nothing more.
constexpr std::string_view kMarkLegacy =
    "UPDATE transactions\n"
    "SET bank_transaction_id = 'legacy:' || bank_transaction_id\n"
    "WHERE account_id = ?1 AND bank_transaction_id IS NOT NULL\n"
    "AND bank_transaction_id NOT LIKE 'legacy:%'";

constexpr std::string_view kRecordOk =
    "UPDATE bank_connections\n"
    "SET last_sync = ?1, last_sync_status = 'ok', last_sync_error = NULL,\n"
    "last_sync_warning_count = 0, last_good_sync = ?1\n"
    "WHERE id = ?2";

// The count grows with warnings since the last ok sync, and a failure leaves it alone: warning,
// failure, warning gives 2, and the next ok sets it to 0.
constexpr std::string_view kRecordWarning =
    "UPDATE bank_connections\n"
    "SET last_sync = ?1, last_good_sync = ?1,\n"
    "last_sync_status = 'warning',\n"
    "last_sync_error = ?2,\n"
    "last_sync_warning_count = last_sync_warning_count + 1\n"
    "WHERE id = ?3";

// last_good_sync stays as it was, so the next catch-up still reaches back to the last sync that
// succeeded, while last_sync moves and the throttle counts this attempt.
constexpr std::string_view kRecordFailure =
    "UPDATE bank_connections\n"
    "SET last_sync = ?1, last_sync_status = ?2, last_sync_error = ?3\n"
    "WHERE id = ?4";

constexpr std::string_view kActiveSimplefinIds =
    "SELECT id FROM bank_connections\n"
    "WHERE is_active = 1 AND provider = 'simplefin'";

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kDefaultDays = 30;
// How far before the last good sync a catch-up download reaches: rows the
// bank posts late with an earlier date still fall inside.
constexpr std::int64_t kOverlapSeconds = 2 * kSecondsPerDay;

}  // namespace

std::string local_sync_time() { return platform::local_date_time(std::chrono::system_clock::now()); }

// Checks the shape before reading numbers, so number() meets digits alone. "2024-02-30 10:00:00"
// fits the shape but fails ymd.ok(), and a second of 60 is refused. The result carries no time
// zone, so a difference of two results is wall-clock time.
std::optional<date::local_seconds> parse_local_sync_time(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const date::year_month_day ymd{date::year{number(0, 4)}, date::month{static_cast<unsigned>(number(5, 2))},
                                 date::day{static_cast<unsigned>(number(8, 2))}};
  const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
  if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return date::local_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{m} + std::chrono::seconds{s};
}

// With a limit of 90 days, a last good sync 10 days ago gives 12, raised to the default 30; 40
// days ago gives 42; 100 days ago gives 102, cut to 90. An absent or unreadable stamp gives 30,
// and one in the future cannot lower the span below that.
std::int64_t catch_up_seconds(const std::optional<std::string>& last_good_sync, std::string_view now,
                              std::int64_t limit_days) {
  std::int64_t span = kDefaultDays * kSecondsPerDay;
  const std::optional<date::local_seconds> then =
      last_good_sync ? parse_local_sync_time(*last_good_sync) : std::nullopt;
  const std::optional<date::local_seconds> at = parse_local_sync_time(now);
  if (then && at) span = std::max(span, (*at - *then).count() + kOverlapSeconds);
  return std::min(span, limit_days * kSecondsPerDay);
}

// False means the row was there already, under its own id or under a legacy one. The plain id is
// looked for first: re-adopting without that check could give two rows of the account the same id.
Result<bool> insert_bank_transaction(db::Connection& conn, const BankRow& row) {
  const std::int64_t present = QTRY(conn.query_row(kCountId, {row.account_id, row.bank_transaction_id},
                                                   [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  if (present > 0) return false;
  const std::int64_t readopted = QTRY(conn.execute(kReadopt, {row.account_id, row.bank_transaction_id}));
  if (readopted > 0) return false;
  QTRY(conn.execute(kInsert, {row.account_id, row.date, row.payee, row.memo, row.amount, row.check_number,
                              row.bank_transaction_id, row.raw_bank_description}));
  return true;
}

Result<std::int64_t> mark_prior_feed_ids_legacy(db::Connection& conn, std::int64_t account_id) {
  const std::int64_t n = QTRY(conn.execute(kMarkLegacy, {account_id}));
  if (n > 0) {
    logging::info(kLogTarget, "Marked prior-feed bank ids as legacy for new connection account_id={} n={}",
                  account_id, n);
  }
  return n;
}

Result<void> record_sync_ok(db::Connection& conn, std::int64_t connection_id) {
  QTRY(conn.execute(kRecordOk, {local_sync_time(), connection_id}));
  return {};
}

Result<void> record_sync_warning(db::Connection& conn, std::int64_t connection_id, std::string_view warning) {
  QTRY(conn.execute(kRecordWarning, {local_sync_time(), warning, connection_id}));
  return {};
}

// Best effort: it runs while another error is being reported, so its own failure is logged and not
// returned.
void record_sync_failure(db::LazyDatabase ledger, std::int64_t connection_id, std::string_view status,
                         std::optional<std::string_view> error) {
  Result<void> done = ledger.use([&](const db::Database& db) -> Result<void> {
    return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
      QTRY(conn.execute(kRecordFailure, {local_sync_time(), status, error, connection_id}));
      return {};
    });
  });
  if (!done.ok()) {
    logging::warn(kLogTarget, "Failed to record sync failure in DB connection_id={} error={}", connection_id,
                  done.error());
  }
}

std::pair<std::int64_t, std::int64_t> sync_window(std::optional<std::int64_t> days_back) {
  const std::int64_t end =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t span = days_back ? std::clamp<std::int64_t>(*days_back, 1, kSimpleFinLimitDays) * kSecondsPerDay
                                      : kDefaultDays * kSecondsPerDay;
  return {end - span, end};
}

// A given days_back wins and catch_up_span is ignored. The span is used as it comes, so the bound
// must already have been applied, as catch_up_seconds does.
std::pair<std::int64_t, std::int64_t> sync_window(std::optional<std::int64_t> days_back,
                                                  std::int64_t catch_up_span) {
  if (days_back) return sync_window(days_back);
  const std::int64_t end =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return {end - catch_up_span, end};
}

// Returns the active SimpleFIN connections whose stored URL equals access_url, with connection_id
// among them in any case. A sibling whose credentials cannot be loaded is left out without an
// error.
std::vector<std::int64_t> load_sibling_connection_ids(db::LazyDatabase ledger, std::int64_t connection_id,
                                                      std::string_view access_url) {
  Result<std::vector<std::int64_t>> ids = ledger.use([&](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) {
      return conn.query_map(kActiveSimplefinIds, {}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
    });
  });
  std::vector<std::int64_t> group;
  if (ids.ok()) {
    for (std::int64_t id : ids.value()) {
      if (id == connection_id) {
        group.push_back(id);
        continue;
      }
      Result<bool> same = ledger.use([&](const db::Database& db) -> Result<bool> {
        bank_connections::ConnectionCredentials c = QTRY(bank_connections::load_connection_credentials(db, id));
        return c.simplefin_access_url && c.simplefin_access_url->str() == access_url;
      });
      if (same.ok() && same.value()) group.push_back(id);
    }
  }
  // Covers a failed listing and a connection that is inactive or of another provider, so the
  // caller gets at least the id it asked about.
  if (std::find(group.begin(), group.end(), connection_id) == group.end()) group.push_back(connection_id);
  return group;
}

}  // namespace quillora::services::bank_sync
