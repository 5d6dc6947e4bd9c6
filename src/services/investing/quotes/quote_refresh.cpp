/*
 * Runs the price refreshes over a ledger: it picks the service and key, lists the symbols, fetches
 * them in turn and stores each price as it arrives. Both kinds of pass share require_source and
 * fetch_in_turn; they differ in the symbols they list and in the callback that writes a quote, to
 * one account or to the investment accounts holding the symbol. The callback adds to the summary
 * directly, while the run's own counts are copied in afterwards. One LedgerGuard serves all
 * database steps of a refresh, so it is created before the source is read.
 */
#include "services/investing/quotes/quote_refresh.h"

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/secret.h"
#include "services/investing/holdings/holding_prices.h"
#include "services/investing/quotes/quotes.h"
#include "services/register/transactions/validation.h"
#include "state/app_state.h"

namespace quillora::services::quotes {
namespace {

// The fixed order gives the positions in the log a meaning: position=3 is the third symbol of this
// list.
constexpr std::string_view kAccountSymbols = R"sql(
SELECT symbol FROM holdings
WHERE account_id = ?1 AND source != 'cash' ORDER BY symbol ASC
)sql";

// MAX skips nulls, so newest is null only when no investment holding of the symbol has a date. A
// symbol dated Thursday in one account and Friday in another yields one row with Friday, and that
// date alone decides whether the symbol is fetched.
constexpr std::string_view kNewestPriceDates = R"sql(
SELECT h.symbol, MAX(h.price_as_of) AS newest
FROM holdings h
JOIN accounts a ON a.id = h.account_id AND a.account_type = 'investment'
WHERE h.symbol != '$CASH' AND h.source != 'cash'
GROUP BY h.symbol
)sql";

// DISTINCT keeps an account with several holdings of the symbol from being written and counted
// twice, since one apply_quote_prices call covers them together.
constexpr std::string_view kAccountsHoldingSymbol = R"sql(
SELECT DISTINCT h.account_id
FROM holdings h
JOIN accounts a ON a.id = h.account_id AND a.account_type = 'investment'
WHERE h.symbol = ?1 AND h.source != 'cash'
)sql";

// The chosen service with its key and base, as one pass uses them.
struct QuoteSource {
  std::string provider;
  platform::SecretString key;
  std::string base_url;

  bool is_eodhd() const { return provider == kEodhd; }
  QuoteAnswer fetch(const std::string& symbol) const {
    // The start date is worked out anew for each request, so a pass that runs past midnight moves
    // its window with the clock.
    if (is_eodhd()) return fetch_eodhd_quote(base_url, key.str(), symbol, eodhd_from_date());
    return fetch_alpha_vantage_quote(base_url, key.str(), symbol);
  }
};

// Reached only with a provider that read_quote_api_key accepted, so whatever is not eodhd is Alpha
// Vantage.
AppError missing_key(std::string_view provider) {
  return AppError::validation(provider == kEodhd ? "Add your EODHD API key in Settings > Investing first"
                                                 : "Add your Alpha Vantage API key in Settings > Investing first");
}

// The provider as stored and its key, opened; no key when none is stored.
struct StoredSource {
  std::string provider;
  std::optional<platform::SecretString> key;
};

// The key is looked up under the very provider just read, so the two belong together. A stored
// provider that key lookup does not know fails here with a Validation error instead of counting as
// a missing key.
Result<StoredSource> read_source(state::LedgerGuard& ledger) {
  return ledger.with_db([](const db::Database& db) -> Result<StoredSource> {
    std::string provider = QTRY(read_quote_provider(db));
    std::optional<platform::SecretString> key = QTRY(read_quote_api_key(db, provider));
    return StoredSource{std::move(provider), std::move(key)};
  });
}

// The source of a pass that needs a key, its base checked before any request.
Result<QuoteSource> require_source(state::LedgerGuard& ledger) {
  StoredSource stored = QTRY(read_source(ledger));
  if (!stored.key) return missing_key(stored.provider);
  // Chosen while stored.provider is still whole; the return below moves it away.
  std::string base = stored.provider == kEodhd ? eodhd_base_url() : alpha_vantage_base_url();
  QTRY(check_quote_base_url(base));
  return QuoteSource{std::move(stored.provider), std::move(*stored.key), std::move(base)};
}

// What a run adds up to apart from the prices written, which the callback counts itself. The
// symbol that met a rate limit is in neither not_found nor failed.
struct FetchRun {
  std::uint64_t not_found = 0;
  std::uint64_t failed = 0;
  bool rate_limited = false;
  std::optional<std::string> stalled;
};

// Chooses only the wording of the rate-limit warning.
enum class Pass { kAccount, kGlobal };

// Fetches `symbols` in order, one at a time and kRequestGap apart, handing
// each quote to `keep` before the next request, until a rate limit or
// kStalledAfter transport failures in a row. Holds no lock across a request:
// only `keep` touches the ledger, and its error ends the run.
template <class Keep>
Result<FetchRun> fetch_in_turn(const QuoteSource& source, const std::vector<std::string>& symbols, Pass pass,
                               Keep&& keep) {
  FetchRun run;
  int unanswered = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // The wait comes before each request but the first, so 5 symbols mean 4 waits of 250 ms, one
    // second in all.
    if (i > 0) std::this_thread::sleep_for(kRequestGap);
    QuoteAnswer answer = source.fetch(symbols[i]);
    // Counts transport failures in a row; any other outcome, even another kind of failure, sets it
    // back to 0. Time-outs at positions 1, 2 and 4 with a price at 3 leave it at 1, so the pass
    // goes on.
    unanswered = !answer.ok() && is_quote_transport_failure(answer.error()) ? unanswered + 1 : 0;
    if (answer.ok()) {
      if (*answer) {
        // An error from keep returns at once and the counts gathered in run go with it; quotes
        // kept earlier are already written.
        QTRY(keep(**answer));
      } else {
        ++run.not_found;
      }
    } else if (is_quote_rate_limit(answer.error())) {
      if (pass == Pass::kGlobal) {
        logging::warn(kLogTarget, "Quote provider rate limit reached; stopping global refresh position={}", i + 1);
      } else {
        logging::warn(kLogTarget, "Quote provider rate limit reached; stopping refresh position={}", i + 1);
      }
      // Ends the run without an error, so the caller still reports what was priced so far.
      run.rate_limited = true;
      break;
    } else {
      ++run.failed;
      logging::warn(kLogTarget, "Quote fetch failed; skipping symbol position={} error={}", i + 1, answer.error());
      // With kStalledAfter at 3, a service silent from the start ends the run at position 3:
      // failed is 3 and the note names 3 symbols. Like a rate limit, a stall is no error, and the
      // summary carries it.
      if (unanswered >= kStalledAfter) {
        // A service that stopped answering costs a full time-out per symbol;
        // the rest would only add to the wait.
        logging::warn(kLogTarget, "Quote service not answering; stopping refresh position={}", i + 1);
        run.stalled = stalled_note(i + 1);
        break;
      }
    }
  }
  return run;
}

Result<std::vector<std::string>> query_account_quote_symbols(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kAccountSymbols, {account_id}, [](const db::Row& r) { return r.get<std::string>(0); });
  });
}

// The optional keeps a null newest apart from a date, which stale_symbols needs to put undated
// symbols first.
Result<std::vector<SymbolRow>> query_newest_price_dates(const db::Database& db) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kNewestPriceDates, {}, [](const db::Row& r) {
      return SymbolRow{r.get<std::string>(0), r.get<std::optional<std::string>>(1)};
    });
  });
}

Result<std::vector<std::int64_t>> query_accounts_holding_symbol(const db::Database& db, const std::string& symbol) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kAccountsHoldingSymbol, {symbol}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
  });
}

// Works on the caller's guard instead of opening its own, so the automatic pass checks its
// settings, stores its date and refreshes on one ledger.
Result<GlobalQuoteRefreshSummary> refresh_all_with(state::LedgerGuard& ledger, date::year_month_day today) {
  const QuoteSource source = QTRY(require_source(ledger));
  // On a Sunday the cutoff is Friday, so symbols already priced as of Friday are not asked for
  // again over the weekend. On a Tuesday it is that Tuesday, and a price from Monday is stale.
  const std::string cutoff = platform::format_ymd(last_weekday(today));
  std::vector<SymbolRow> rows = QTRY(ledger.with_db([](const db::Database& db) { return query_newest_price_dates(db); }));
  const StaleSymbols symbols = stale_symbols(std::move(rows), cutoff);
  GlobalQuoteRefreshSummary summary;
  summary.skipped_fresh = symbols.fresh;
  if (symbols.stale.empty()) return summary;

  // A set, since an account holding several of the refreshed symbols counts once in
  // accounts_touched.
  std::set<std::int64_t> touched;
  const FetchRun run = QTRY(fetch_in_turn(source, symbols.stale, Pass::kGlobal, [&](const FetchedQuote& quote) {
    return ledger.with_db([&](const db::Database& db) -> Result<void> {
      // Looked up when the quote arrives, not when the pass began, so holdings added or removed
      // during the requests are taken as they now stand.
      const std::vector<std::int64_t> accounts = QTRY(query_accounts_holding_symbol(db, quote.symbol));
      for (const std::int64_t account_id : accounts) {
        const std::int64_t n = QTRY(apply_quote_prices(db, account_id, {quote}));
        // One quote can raise updated by more than one: a symbol with one priced holding in each
        // of two accounts adds 2 and both ids. An account where nothing was priced is not touched.
        if (n > 0) {
          summary.updated += static_cast<std::uint64_t>(n);
          touched.insert(account_id);
        }
      }
      return {};
    });
  }));
  summary.not_found = run.not_found;
  summary.failed = run.failed;
  summary.rate_limited = run.rate_limited;
  summary.stalled = run.stalled;
  summary.accounts_touched = touched.size();
  logging::info(kLogTarget,
                "Refreshed holding prices across all investment accounts updated={} not_found={} failed={} "
                "rate_limited={} skipped_fresh={} accounts_touched={}",
                summary.updated, summary.not_found, summary.failed, summary.rate_limited, summary.skipped_fresh,
                summary.accounts_touched);
  return summary;
}

date::year_month_day local_today_date() {
  // local_today() always writes a real date.
  return *platform::parse_ymd(platform::local_today());
}

}  // namespace

std::string stalled_note(std::uint64_t asked) {
  return fmt::format("Quote service not answering; stopped after {} symbols", asked);
}

Result<std::int64_t> apply_quote_prices(const db::Database& db, std::int64_t account_id,
                                        const std::vector<FetchedQuote>& quotes) {
  std::vector<holdings::PriceRow> rows;
  rows.reserve(quotes.size());
  for (const FetchedQuote& q : quotes) {
    holdings::PriceRow row;
    row.symbol = q.symbol;
    row.price = q.price;
    // Price dates are compared as text, so only a real date may be stored as one.
    if (transactions::is_calendar_date(q.as_of)) row.as_of = q.as_of;
    rows.push_back(std::move(row));
  }
  const holdings::PriceApplication counts = QTRY(holdings::apply_holding_prices(db, account_id, rows, "quote"));
  return counts.updated;
}

Result<QuoteRefreshSummary> refresh_holding_prices(std::int64_t account_id, state::AppState& state) {
  logging::Span span("refresh_holding_prices", kLogTarget);
  state::LedgerGuard ledger(state);
  // Read before the symbols, so a missing key is reported even for an account with nothing to
  // price.
  const QuoteSource source = QTRY(require_source(ledger));
  const std::vector<std::string> symbols =
      QTRY(ledger.with_db([&](const db::Database& db) { return query_account_quote_symbols(db, account_id); }));
  QuoteRefreshSummary summary;
  if (symbols.empty()) return summary;

  const FetchRun run = QTRY(fetch_in_turn(source, symbols, Pass::kAccount, [&](const FetchedQuote& quote) {
    return ledger.with_db([&](const db::Database& db) -> Result<void> {
      // Added up as each quote is written, so updated is right even when the run stops early.
      summary.updated += static_cast<std::uint64_t>(QTRY(apply_quote_prices(db, account_id, {quote})));
      return {};
    });
  }));
  summary.not_found = run.not_found;
  summary.failed = run.failed;
  summary.rate_limited = run.rate_limited;
  summary.stalled = run.stalled;
  logging::info(kLogTarget, "Refreshed holding prices account_id={} updated={} not_found={} failed={} rate_limited={}",
                account_id, summary.updated, summary.not_found, summary.failed, summary.rate_limited);
  return summary;
}

date::year_month_day last_weekday(date::year_month_day day) {
  // As a day count the date can step back across a month or year end: Sunday the 1st becomes the
  // Friday two days earlier, in the month before.
  const date::sys_days d{day};
  const date::weekday wd{d};
  if (wd == date::Saturday) return date::year_month_day{d - date::days{1}};
  if (wd == date::Sunday) return date::year_month_day{d - date::days{2}};
  return day;
}

StaleSymbols stale_symbols(std::vector<SymbolRow> rows, std::string_view cutoff) {
  // An absent date sorts before every date; std::optional's order says just that.
  std::ranges::stable_sort(rows, [](const SymbolRow& a, const SymbolRow& b) {
    // Oldest first matters when a pass is cut short, as the oldest prices have been asked for by
    // then. B undated, C dated Thursday and A dated Wednesday sort to B, A, C.
    if (a.second != b.second) return a.second < b.second;
    return a.first < b.first;
  });
  StaleSymbols out;
  for (SymbolRow& row : rows) {
    // Text order is date order as long as both sides are zero-padded year-month-day. A date equal
    // to the cutoff is fresh: with a Friday cutoff, Thursday is stale, Friday and Saturday are
    // not.
    if (!row.second || std::string_view(*row.second) < cutoff) {
      out.stale.push_back(std::move(row.first));
    } else {
      ++out.fresh;
    }
  }
  return out;
}

Result<GlobalQuoteRefreshSummary> refresh_all_prices(state::AppState& state, date::year_month_day today) {
  state::LedgerGuard ledger(state);
  return refresh_all_with(ledger, today);
}

Result<GlobalQuoteRefreshSummary> refresh_all_holding_prices(state::AppState& state) {
  logging::Span span("refresh_all_holding_prices", kLogTarget);
  return refresh_all_prices(state, local_today_date());
}

Result<std::optional<GlobalQuoteRefreshSummary>> auto_refresh_quotes_on_unlock(state::AppState& state) {
  logging::Span span("auto_refresh_quotes_on_unlock", kLogTarget);
  using Answer = std::optional<GlobalQuoteRefreshSummary>;
  state::LedgerGuard ledger(state);
  // Reading the source also opens the key, so a key that cannot be opened is an error here, not a
  // skip.
  if (!QTRY(read_source(ledger)).key) return Answer{};
  if (!QTRY(ledger.with_db([](const db::Database& db) { return read_quote_auto_refresh(db); }))) return Answer{};
  // Taken once, so the stored date and the cutoff agree even if midnight passes in between.
  const date::year_month_day today = local_today_date();
  const std::string today_text = platform::format_ymd(today);
  const std::optional<std::string> last_run =
      QTRY(ledger.with_db([](const db::Database& db) { return read_quote_auto_refresh_last_run(db); }));
  // A run never stored is an empty optional and compares unequal, so the first unlock goes on. Any
  // date other than today, even a later one, lets the pass run.
  if (last_run == today_text) return Answer{};
  // A failure to store the date ends the call before any request is sent.
  QTRY(ledger.with_db([&](const db::Database& db) { return store_quote_auto_refresh_last_run(db, today_text); }));
  return Answer(QTRY(refresh_all_with(ledger, today)));
}

}  // namespace quillora::services::quotes
