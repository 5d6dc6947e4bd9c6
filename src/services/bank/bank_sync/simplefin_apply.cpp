/*
 * Feeds one SimpleFIN download to the connections that share its Access URL. The sync picks a
 * window wide enough for the group, downloads and parses once, then goes through the members: each
 * is matched to its remote account, landed in a transaction of its own and has its balance
 * recalculated. A member that fails therefore does not undo the others. A failed download or parse
 * is recorded on the whole group, and only the requested connection's outcome is returned. Error
 * texts pass through redaction with the Access URL before they are stored.
 */
#include "services/bank/bank_sync/simplefin_apply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/simplefin/client/client.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/bank/bank_sync/landing.h"
#include "services/investing/holdings/symbol.h"
#include "services/bank/matching/accept.h"
#include "services/bank/payee_rules/payee_rules.h"
#include "services/bank/simplefin/simplefin.h"
#include "state/app_state.h"

namespace quillora::services::bank_sync {
namespace {

namespace sf = simplefin;

// The WHERE of the update guards rows the sync does not own: a holding of the same symbol with no
// remote id and another source keeps its values, and the statement still succeeds. The conflict
// target needs a unique index on (account_id, symbol).
constexpr std::string_view kUpsertHolding =
    "INSERT INTO holdings\n"
    "(account_id, symbol, description, shares, price, market_value,\n"
    "price_as_of, source, remote_holding_id)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'simplefin', ?8)\n"
    "ON CONFLICT(account_id, symbol) DO UPDATE SET\n"
    "description = excluded.description,\n"
    "shares = excluded.shares,\n"
    "price = excluded.price,\n"
    "market_value = excluded.market_value,\n"
    "price_as_of = excluded.price_as_of,\n"
    "source = 'simplefin',\n"
    "remote_holding_id = excluded.remote_holding_id,\n"
    "updated_at = datetime('now')\n"
    "WHERE holdings.remote_holding_id IS NOT NULL\n"
    "OR holdings.source = 'simplefin'";

// The amount is bound once and used as both shares and market value, which agree because the price
// is fixed at 1.0: 250.75 in cash is 250.75 shares worth 250.75.
constexpr std::string_view kUpsertCash =
    "INSERT INTO holdings\n"
    "(account_id, symbol, description, shares, price, market_value,\n"
    "price_as_of, source, remote_holding_id)\n"
    "VALUES (?1, '$CASH', 'Uninvested cash', ?2, 1.0, ?2, ?3, 'cash', NULL)\n"
    "ON CONFLICT(account_id, symbol) DO UPDATE SET\n"
    "shares = excluded.shares,\n"
    "market_value = excluded.market_value,\n"
    "price = excluded.price,\n"
    "price_as_of = excluded.price_as_of,\n"
    "description = excluded.description,\n"
    "updated_at = datetime('now')";

// Tries description, then payee, then memo, and takes the first that is not blank after trimming.
// The result is never empty, so the payee-rule lookup has a text to work on.
std::string raw_bank_text(const sf::SimpleFinTransaction& t) {
  const std::string_view description = platform::trim_white_space(t.description);
  if (!description.empty()) return std::string(description);
  for (const auto* other : {&t.payee, &t.memo}) {
    if (*other) {
      const std::string_view text = platform::trim_white_space(**other);
      if (!text.empty()) return std::string(text);
    }
  }
  return "(unknown)";
}

// The three steps depend on their order: upsert what was delivered, delete synced rows that were
// not, then derive cash from what remains. Deriving cash before the delete would count holdings
// that are gone from the feed. A balance date that cannot be formatted leaves the date of the rows
// empty and does not stop the sync.
Result<void> apply_holdings(db::Connection& tx, std::int64_t account_id, const sf::SimpleFinAccount& account) {
  std::optional<std::string> as_of;
  if (auto d = sf::format_epoch_date(account.balance_date); d.ok()) as_of = std::move(d).value();
  std::vector<std::string> applied;
  for (const sf::SimpleFinHolding& h : account.holdings) {
    // A missing symbol is turned into an error as well, so that it takes the same skip as one that
    // does not normalize.
    Result<std::string> symbol =
        h.symbol ? holdings::normalize_symbol(*h.symbol) : Result<std::string>(AppError::validation(""));
    if (!symbol.ok()) {
      logging::debug(kLogTarget, "Skipping SimpleFIN holding with empty/missing symbol holding_id={}",
                     logging::key(h.id));
      continue;
    }
    // The cash row is worked out below from the balance. A delivered holding under this symbol
    // would collide with it on (account_id, symbol).
    if (*symbol == holdings::kCashSymbol) {
      logging::warn(kLogTarget, "Skipping SimpleFIN holding with reserved symbol holding_id={}", logging::key(h.id));
      continue;
    }
    const std::optional<double> shares = sf::parse_simplefin_number(h.shares);
    if (!shares) {
      logging::warn(kLogTarget, "Skipping holding with unparseable shares holding_id={}", logging::key(h.id));
      continue;
    }
    const std::optional<double> value = sf::parse_simplefin_number(h.market_value);
    if (!value) {
      logging::warn(kLogTarget, "Skipping holding with unparseable market_value holding_id={}", logging::key(h.id));
      continue;
    }
    // The price is derived from value and shares: 1500 over 12 shares gives 125. With shares at
    // zero the division is left out and the price stays empty.
    db::Value price;
    if (std::abs(*shares) > std::numeric_limits<double>::epsilon()) price = *value / *shares;
    db::Value description = h.description ? db::Value(*h.description) : db::Value();
    db::Value date = as_of ? db::Value(*as_of) : db::Value();
    QTRY(tx.execute(kUpsertHolding, {account_id, *symbol, description, *shares, price, *value, date, h.id}));
    // The normalized symbol is kept, since the delete below compares it with the stored one. The
    // move comes last because the statement above still reads the symbol.
    applied.push_back(std::move(symbol).value());
  }
  // With nothing applied there is no symbol to spare, and the account loses all its synced
  // holdings. Rows with no remote id and another source stay, in this branch and the next.
  if (applied.empty()) {
    QTRY(
        tx.execute("DELETE FROM holdings WHERE account_id = ?1\n"
                   "AND (remote_holding_id IS NOT NULL OR source = 'simplefin')",
                   {account_id}));
  } else {
    std::string sql =
        "DELETE FROM holdings WHERE account_id = ?\n"
        "AND (remote_holding_id IS NOT NULL OR source = 'simplefin')\n"
        "AND symbol NOT IN (";
    // The placeholders are filled by position, so the account id must come first and the symbols
    // after it. Two symbols give "NOT IN (?, ?)" and three parameters.
    db::Params params{account_id};
    for (std::size_t i = 0; i < applied.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
      params.emplace_back(applied[i]);
    }
    sql += ")";
    QTRY(tx.execute(sql, params));
  }
  // Cash is the part of the balance that the holdings do not explain: a balance of 10000 with
  // holdings worth 9400.50 leaves 599.50. The sum takes in holdings the sync does not own, but not
  // the cash row, which would otherwise cancel itself out on the next sync. A balance that does
  // not parse leaves the stored cash row as it is.
  if (const std::optional<double> balance = sf::parse_simplefin_number(account.balance)) {
    const double held = QTRY(
        tx.query_row("SELECT COALESCE(SUM(market_value), 0) FROM holdings\nWHERE account_id = ?1 AND source != 'cash'",
                     {account_id}, [](const db::Row& r) { return r.get<double>(0); }));
    const double cash = *balance - held;
    // Less than half a cent counts as no cash, which absorbs floating-point residue from the sum;
    // the old cash row is then removed. A negative remainder beyond that limit is stored as
    // negative cash.
    if (std::abs(cash) >= 0.005) {
      QTRY(tx.execute(kUpsertCash, {account_id, cash, as_of ? db::Value(*as_of) : db::Value()}));
    } else {
      QTRY(tx.execute("DELETE FROM holdings WHERE account_id = ?1 AND source = 'cash'", {account_id}));
    }
  }
  logging::debug(kLogTarget, "SimpleFIN holdings applied account_id={} applied={}", account_id, applied.size());
  return {};
}

bool auto_adds_imports(db::Connection& conn, std::int64_t account_id) {
  Result<std::int64_t> flag = conn.query_row("SELECT auto_add_imports FROM accounts WHERE id = ?1", {account_id},
                                             [](const db::Row& r) { return r.get<std::int64_t>(0); });
  return flag.ok() && flag.value() != 0;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : "; ") + texts[i];
  return out;
}

}  // namespace

// Runs inside the caller's transaction, and a lookup or insert error ends it at once. A row with a
// bad amount or date is only logged and appears in none of the counts.
Result<LandedCounts> land_simplefin_transactions(db::Connection& tx, std::int64_t account_id,
                                                 const sf::SimpleFinAccount& account) {
  LandedCounts counts;
  for (const sf::SimpleFinTransaction& t : account.transactions) {
    // Tested before the amount and date, so a pending row counts as pending even when those are
    // unusable. Its id is not stored, which leaves it free to land when a later download delivers
    // it as posted.
    if (t.pending) {
      ++counts.skipped_pending;
      continue;
    }
    const std::optional<double> amount = sf::parse_simplefin_number(t.amount);
    if (!amount) {
      logging::warn(kLogTarget, "Skipping txn with unparseable amount txn_id={}", logging::key(t.id));
      continue;
    }
    Result<std::string> date = sf::format_epoch_date(t.posted);
    if (!date.ok()) {
      logging::warn(kLogTarget, "Skipping txn with bad posted date error={} txn_id={}", date.error(),
                    logging::key(t.id));
      continue;
    }
    // The row's texts and amount are ledger content: only its id is logged.
    logging::debug(kLogTarget, "SimpleFIN txn fields txn_id={}", logging::key(t.id));
    BankRow row;
    row.account_id = account_id;
    row.bank_transaction_id = t.id;
    row.date = std::move(date).value();
    row.raw_bank_description = raw_bank_text(t);
    row.payee = QTRY(payee_rules::lookup_payee_rule(tx, *row.raw_bank_description));
    row.memo = t.memo;
    row.amount = *amount;
    if (QTRY(insert_bank_transaction(tx, row))) {
      ++counts.inserted;
    } else {
      ++counts.skipped_existing;
    }
  }
  return counts;
}

// Narrows the response's errors to those that name this account's institution, compared in lower
// case: for "First Bank", "FIRST BANK needs a login" is kept and "Other Bank is down" is not.
// Without an institution name the errors cannot be told apart, so all of them are passed on. When
// none names it the answer is empty, and the sync counts as "ok".
std::optional<std::string> simplefin_upstream_warning(const sf::SimpleFinResponse& response,
                                                      const sf::SimpleFinAccount& account) {
  if (response.errors.empty()) return std::nullopt;
  const std::string_view name = account.org.name ? platform::trim_white_space(*account.org.name) : std::string_view();
  if (name.empty()) return joined(response.errors);
  const std::string lower_name = platform::to_lower(name);
  std::vector<std::string> kept;
  for (const std::string& e : response.errors) {
    if (platform::to_lower(e).find(lower_name) != std::string::npos) kept.push_back(e);
  }
  if (kept.empty()) return std::nullopt;
  return joined(kept);
}

// Needs the writer connection, and leaves the balance recalculation to its caller after the
// commit. The warning does not hold back the landing; it only decides which status is recorded.
Result<SyncResult> apply_simplefin_account(db::Connection& writer, std::int64_t connection_id, std::int64_t account_id,
                                           const sf::SimpleFinAccount& account,
                                           const std::optional<std::string>& warning) {
  const LandedCounts counts = QTRY(writer.transaction([&](db::Connection& tx) -> Result<LandedCounts> {
    const LandedCounts landed = QTRY(land_simplefin_transactions(tx, account_id, account));
    // Unlike the auto-add flag, a failed read here ends the transaction, because the type decides
    // whether holdings may be written.
    const std::string type = QTRY(tx.query_row("SELECT account_type FROM accounts WHERE id = ?1", {account_id},
                                               [](const db::Row& r) { return r.get<std::string>(0); }));
    if (type != "investment") {
      if (!account.holdings.empty()) {
        logging::warn(kLogTarget,
                      "Remote returned holdings for a non-investment account (mismapped); ignoring holdings, "
                      "importing transactions only account_id={} account_type={} n_holdings={}",
                      account_id, logging::kind(type), account.holdings.size());
      }
    } else {
      QTRY(apply_holdings(tx, account_id, account));
    }
    if (auto_adds_imports(tx, account_id)) {
      const matching::AutoMatchSummary s = QTRY(matching::auto_match_pending_imports(tx, account_id, true));
      logging::info(kLogTarget, "auto-add pass complete account_id={} matched={} added_new={} left_for_review={}",
                    account_id, s.matched, s.added_new, s.left_for_review);
    }
    // The status goes last and in the same transaction, so last_good_sync moves forward only
    // together with the landed rows. Otherwise the next window could start after rows that were
    // never stored.
    if (warning) {
      QTRY(record_sync_warning(tx, connection_id, *warning));
    } else {
      QTRY(record_sync_ok(tx, connection_id));
    }
    return landed;
  }));
  const auto fetched = static_cast<std::int64_t>(account.transactions.size());
  logging::info(kLogTarget,
                "SimpleFIN sync applied connection_id={} account_id={} fetched={} inserted={} skipped_existing={} "
                "skipped_pending={} warning={}",
                connection_id, account_id, fetched, counts.inserted, counts.skipped_existing, counts.skipped_pending,
                warning.has_value());
  SyncResult r;
  r.connection_id = connection_id;
  r.account_id = account_id;
  r.fetched = fetched;
  r.inserted = counts.inserted;
  r.skipped_existing = counts.skipped_existing;
  r.skipped_pending = counts.skipped_pending;
  r.ledger_balance = sf::parse_simplefin_number(account.balance);
  if (auto d = sf::format_epoch_date(account.balance_date); d.ok()) r.ledger_balance_date = std::move(d).value();
  r.group_inserted = counts.inserted;
  r.group_account_count = 1;
  r.warning = warning;
  return r;
}

// Expects the response's errors to be redacted already, since its messages quote them and are both
// stored and returned. The account pointer reaches into the response, which must stay unchanged
// until the landing is done.
Result<SyncResult> apply_simplefin_connection(state::LedgerGuard& ledger, std::int64_t connection_id,
                                              const SyncConnection& connection, const sf::SimpleFinResponse& response) {
  if (!connection.simplefin_remote_id) {
    return AppError::validation("SimpleFIN connection has no remote account id (re-link required)");
  }
  const std::string& remote = *connection.simplefin_remote_id;
  const sf::SimpleFinAccount* account = nullptr;
  for (const sf::SimpleFinAccount& a : response.accounts) {
    if (a.id == remote) {
      account = &a;
      break;
    }
  }
  if (!account) {
    // Errors in the response may account for the absence, so the failure is classed as the
    // upstream's and quotes them. Without errors the account is recorded as missing.
    const bool errors = !response.errors.empty();
    const std::string message =
        errors ? "Remote account " + remote + " not in SimpleFIN response: " + joined(response.errors)
               : "Remote account " + remote + " not in SimpleFIN response (it may have been removed)";
    // On a ledger locked meanwhile nothing is recorded.
    QTRY(ledger.with_db([](const db::Database&) -> Result<void> { return {}; }));
    record_sync_failure(ledger.lazy(), connection_id, errors ? "simplefin_error" : "missing_account", message);
    return AppError::validation(message);
  }
  const std::optional<std::string> warning = simplefin_upstream_warning(response, *account);
  return ledger.with_db([&](const db::Database& db) -> Result<SyncResult> {
    SyncResult result = QTRY(db::with_conn_mut(db, [&](db::Connection& writer) {
      return apply_simplefin_account(writer, connection_id, connection.account_id, *account, warning);
    }));
    // Follows the commit, so it works on the landed rows. An error here is returned, but it does
    // not take those rows back.
    QTRY(balance_calculator::recalculate_account(db, connection.account_id));
    return result;
  });
}

}  // namespace quillora::services::bank_sync

namespace quillora::services::bank_sync {

Result<SyncResult> sync_simplefin(std::int64_t connection_id, const SyncConnection& connection,
                                  const bank_connections::ConnectionCredentials& credentials,
                                  std::optional<std::int64_t> days_back, state::LedgerGuard& ledger) {
  if (!credentials.simplefin_access_url) {
    return AppError::validation("SimpleFIN connection has no Access URL stored");
  }
  const std::string& url = credentials.simplefin_access_url->str();
  QTRY(bank_connections::validate_simplefin_url(url));
  // One download serves the whole token group: without a day count of its
  // own it reaches back as far as the member that waited longest needs.
  std::int64_t span = 0;
  // The widest need in the group wins. Members last synced well 5 and 40 days ago need 30 and 42
  // days, so the download reaches back 42. With a day count given the span stays 0 and is not
  // used.
  if (!days_back) {
    const std::string now = local_sync_time();
    for (const std::int64_t id : load_sibling_connection_ids(ledger.lazy(), connection_id, url)) {
      std::optional<std::string> last_good = connection.last_good_sync;
      if (id != connection_id) {
        Result<SyncConnection> member = ledger.with_db([&](const db::Database& db) {
          return db::with_conn(db, [&](db::Connection& conn) { return query_sync_connection(conn, id); });
        });
        // A sibling that cannot be read has no say in the window, and the download goes ahead
        // without it.
        if (!member.ok()) continue;
        last_good = member->last_good_sync;
      }
      span = std::max(span, catch_up_seconds(last_good, now, kSimpleFinLimitDays));
    }
  }
  const auto [start, end] = sync_window(days_back, span);
  logging::info(kLogTarget, "Fetching SimpleFIN accounts connection_id={}", connection_id);
  Result<std::string> body = sf::fetch_accounts(url, start, end);
  // The download takes time, and the ledger may have been locked meanwhile. This check comes
  // before the download's own outcome is looked at, so in that case nothing is recorded or landed.
  QTRY(ledger.with_db([](const db::Database&) -> Result<void> { return {}; }));
  // One download served the group, so its failure is stored on each of the members. The text is
  // redacted first, because record_sync_failure needs it free of secrets.
  const auto record_all = [&](std::string_view status, const std::string& text) {
    const std::string stored = sf::redact_access_url(text, url);
    for (const std::int64_t id : load_sibling_connection_ids(ledger.lazy(), connection_id, url)) {
      record_sync_failure(ledger.lazy(), id, status, stored);
    }
  };
  if (!body.ok()) {
    record_all("error", "network: " + body.error().display());
    return std::move(body).error();
  }
  Result<sf::SimpleFinResponse> response = sf::parse_account_set(*body);
  if (!response.ok()) {
    record_all("parse_error", "parse: " + response.error().display());
    // The error is rebuilt around the redacted detail, so the returned text is cleared of the
    // Access URL like the stored one.
    return AppError::parse(sf::redact_access_url(response.error().detail(), url));
  }
  // Warnings and missing-account messages quote these texts.
  sf::redact_response_errors(response->errors, url);
  std::optional<Result<SyncResult>> clicked;
  std::int64_t applied = 0, group_inserted = 0;
  // The group is read again after the download, so this list can differ from the one that set the
  // window. The requested connection uses the settings it was called with; siblings are loaded
  // afresh.
  for (const std::int64_t id : load_sibling_connection_ids(ledger.lazy(), connection_id, url)) {
    SyncConnection member = connection;
    if (id != connection_id) {
      Result<SyncConnection> loaded = ledger.with_db([&](const db::Database& db) {
        return db::with_conn(db, [&](db::Connection& conn) { return query_sync_connection(conn, id); });
      });
      if (!loaded.ok()) {
        logging::warn(kLogTarget, "Sibling config load failed; skipping connection_id={} error={}", id, loaded.error());
        continue;
      }
      member = std::move(loaded).value();
    }
    Result<SyncResult> result = apply_simplefin_connection(ledger, id, member, *response);
    // Both totals include the requested connection and leave out failed members. If three members
    // insert 4, 0 and 2 rows, the group shows 6 rows in 3 accounts.
    if (result.ok()) {
      ++applied;
      group_inserted += result->inserted;
    } else if (id != connection_id) {
      logging::warn(kLogTarget, "Sibling SimpleFIN apply failed connection_id={} error={}", id, result.error());
    }
    if (id == connection_id) clicked.emplace(std::move(result));
  }
  // The sibling list always contains the requested id, and that id never takes the skip above, so
  // this only guards that agreement.
  if (!clicked) {
    return AppError::internal("clicked connection " + std::to_string(connection_id) +
                              " not found in its own token group");
  }
  // The requested connection's own error is returned even when siblings landed, and their rows
  // stay committed.
  if (!clicked->ok()) return std::move(*clicked).error();
  SyncResult out = std::move(*clicked).value();
  // Replaces the single-account figures set while landing with those of the whole group; the other
  // fields still describe the requested connection alone.
  out.group_inserted = group_inserted;
  out.group_account_count = applied;
  return out;
}

}  // namespace quillora::services::bank_sync
