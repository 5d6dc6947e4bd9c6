// Price refreshes from the chosen quote service: one account on demand, every
// investment account on demand, and once a day after unlock.
//
// A refresh reads the provider and its key, lists the symbols, fetches them
// one at a time (none waits before the first request, 250 ms between the end
// of one and the start of the next), and writes each quote as it arrives, so
// a pass cut short (a rate limit, a service that stopped answering, the
// program ended) keeps what it fetched. It stops at the first rate-limit
// answer and after kStalledAfter transport failures in a row.
//
// Invariants:
//  (1) No lock and no connection is held while a request or a wait is
//      pending: every database step is one state::LedgerGuard step.
//  (2) Every step after the first runs on the ledger the first met; a ledger
//      locked (and perhaps another unlocked) meanwhile ends the refresh with
//      state::ledger_changed() and nothing more is written.
//  (3) The key goes only into the requests' query strings: no event, error
//      or summary carries it.
//  (4) Symbols are not logged: the log sits in plain text beside the ledger,
//      so an event names a symbol by its place in the pass's order.
//
// Thread safety: the refreshes run on command worker threads; nothing keeps
// two from running at once, each applies its own quotes in its own
// transactions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "error/result.h"
#include "services/investing/quotes/quote_providers.h"

namespace quillora::db {
class Database;
}
namespace quillora::state {
class AppState;
}

namespace quillora::services::quotes {

inline constexpr std::chrono::milliseconds kRequestGap{250};
// Consecutive requests that got no answer before a pass gives up on the service.
inline constexpr int kStalledAfter = 3;

// The note of a pass that gave up on the service after `asked` symbols.
std::string stalled_note(std::uint64_t asked);

struct QuoteRefreshSummary {
  static constexpr const char* kRecordName = "QuoteRefreshSummary";
  std::uint64_t updated = 0;
  std::uint64_t not_found = 0;
  std::uint64_t failed = 0;
  bool rate_limited = false;
  std::optional<std::string> stalled;  // stalled_note when the service stopped answering
  template <class V>
  void fields(V& v) {
    v.required("updated", updated);
    v.required("notFound", not_found);
    v.required("failed", failed);
    v.required("rateLimited", rate_limited);
    v.required("stalled", stalled);
  }
};

struct GlobalQuoteRefreshSummary {
  static constexpr const char* kRecordName = "GlobalQuoteRefreshSummary";
  std::uint64_t updated = 0;
  std::uint64_t not_found = 0;
  std::uint64_t failed = 0;
  bool rate_limited = false;
  std::optional<std::string> stalled;  // stalled_note when the service stopped answering
  std::uint64_t skipped_fresh = 0;
  std::uint64_t accounts_touched = 0;
  template <class V>
  void fields(V& v) {
    v.required("updated", updated);
    v.required("notFound", not_found);
    v.required("failed", failed);
    v.required("rateLimited", rate_limited);
    v.required("stalled", stalled);
    v.required("skippedFresh", skipped_fresh);
    v.required("accountsTouched", accounts_touched);
  }
};

// Prices the account's non-cash holdings of the quotes' symbols in one
// transaction with source "quote" (holdings::apply_holding_prices) and
// answers how many were priced. A quote's date that is not a real
// "%Y-%m-%d" date is taken as none, so today is stored. A symbol the account
// does not hold changes nothing and counts nowhere.
Result<std::int64_t> apply_quote_prices(const db::Database& db, std::int64_t account_id,
                                        const std::vector<FetchedQuote>& quotes);

// The command refresh_holding_prices: the account's non-cash symbols in
// ascending order, each written by apply_quote_prices once fetched. No key
// for the provider: Validation "Add your EODHD API key in Settings >
// Investing first" (provider "eodhd") or "Add your Alpha Vantage API key in
// Settings > Investing first", before anything is read; an account without
// symbols (or no such account) answers zeros without a request.
Result<QuoteRefreshSummary> refresh_holding_prices(std::int64_t account_id, state::AppState& state);

// Monday to Friday the date itself, Saturday and Sunday the Friday before.
date::year_month_day last_weekday(date::year_month_day day);

// A symbol with the newest price date of its holdings in investment
// accounts (none when no holding has one).
using SymbolRow = std::pair<std::string, std::optional<std::string>>;

struct StaleSymbols {
  std::vector<std::string> stale;  // oldest price first, undated first, then by symbol
  std::uint64_t fresh = 0;
};
// Stale: no date, or a date that compares (as bytes) below `cutoff`.
StaleSymbols stale_symbols(std::vector<SymbolRow> rows, std::string_view cutoff);

// The pass of every investment account, for `today` (a local date): each
// stale symbol is fetched once, and each quote is then written into every
// investment account holding the symbol, one apply_quote_prices per quote
// and account. A failure while writing ends the pass; what was written stays.
Result<GlobalQuoteRefreshSummary> refresh_all_prices(state::AppState& state, date::year_month_day today);

// The command refresh_all_holding_prices: refresh_all_prices for today.
Result<GlobalQuoteRefreshSummary> refresh_all_holding_prices(state::AppState& state);

// The command auto_refresh_quotes_on_unlock: none (skipped) without a key,
// with the automatic refresh off, or when "quote_auto_refresh_last_run" is
// today's date; otherwise stores today's date there, then runs
// refresh_all_prices for today. A pass that fails after the date was stored
// leaves it, so no second automatic pass runs that day.
Result<std::optional<GlobalQuoteRefreshSummary>> auto_refresh_quotes_on_unlock(state::AppState& state);

}  // namespace quillora::services::quotes
