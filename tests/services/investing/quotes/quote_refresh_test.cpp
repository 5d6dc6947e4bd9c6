// The price refreshes against a loopback fake of both quote services, on a
// ledger installed in an application state as the commands see it.
#include "services/investing/quotes/quote_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/calendar.h"
#include "services/investing/quotes/quotes.h"
#include "state/app_state.h"
#include "support/app_ledger_fixture.h"
#include "support/captured_log.h"
#include "support/db_fixture.h"
#include "support/https_fake.h"
#include "support/result_text.h"
#include "support/scoped_env.h"

namespace quillora::services::quotes {
namespace {

using namespace std::chrono_literals;
using testing::error_text;
using testing::QuoteFake;
using testing::ScopedEnv;

// Letters, digits and hyphens are left as they are by query encoding, so a single search finds
// this key in a raw or an encoded text.
constexpr const char* kKey = "Av-Secret-Key-123";
// What a pass returns in place of its counts when the ledger it began with has been closed in the
// meantime.
constexpr const char* kLedgerChanged =
    "Not initialized: The ledger was locked before this finished, so nothing more was saved.";

// The doubled braces are fmt's escape for literal ones. The price is put in quotes because the
// Alpha Vantage reader takes a text price and treats a JSON number as no quote.
std::string global_quote(std::string_view symbol, double price, std::string_view day = "2024-06-07") {
  return fmt::format(R"({{"Global Quote":{{"01. symbol":"{}","05. price":"{}","07. latest trading day":"{}"}}}})",
                     symbol, price, day);
}
// The limit arrives with status 200 and is recognised by the Note in the body, not by an HTTP
// error.
const QuoteFake::Answer kAlphaVantageLimit{200, R"({"Note":"Thank you for using Alpha Vantage! Limit reached."})"};

// The text must be a real date, because the parsed optional is dereferenced without a check.
date::year_month_day ymd(std::string_view text) { return *platform::parse_ymd(text); }

// Nothing is added for a pass that didn't stall, so an expected text without "stalled" also
// asserts that it ran on.
std::string stalled_text(const std::optional<std::string>& stalled) {
  return stalled ? fmt::format(" stalled=\"{}\"", *stalled) : "";
}
// Putting the counters into one line lets a single comparison check them together, and a failed
// pass shows its error text instead.
std::string summary_text(const Result<QuoteRefreshSummary>& r) {
  if (!r.ok()) return r.error().display();
  return fmt::format("updated={} notFound={} failed={} rateLimited={}{}", r->updated, r->not_found, r->failed,
                     r->rate_limited, stalled_text(r->stalled));
}
std::string summary_text(const Result<GlobalQuoteRefreshSummary>& r) {
  if (!r.ok()) return r.error().display();
  return fmt::format("updated={} notFound={} failed={} rateLimited={} skippedFresh={} accountsTouched={}{}", r->updated,
                     r->not_found, r->failed, r->rate_limited, r->skipped_fresh, r->accounts_touched,
                     stalled_text(r->stalled));
}
// Despite its status of 200, this counts as a request without an answer and adds to the run of
// failures that ends a pass, which an HTTP 500 does not.
const QuoteFake::Answer kCut{200, "{}", std::chrono::milliseconds(0), true};

// Both services' addresses point at one fake, and Alpha Vantage is the provider in use until a
// test calls use. The tests run a refresh against the application state and then compare three
// things: the returned counts, the symbols the fake was asked for, and the holdings rows.
class QuoteRefreshTest : public testing::AppLedgerTest {
 protected:
  QuoteRefreshTest() { set_key("alphavantage", kKey); }

  // This returns void because ASSERT_EQ leaves the function it stands in with a plain return. A
  // failure therefore ends this helper and is recorded, but the calling test goes on.
  void set_key(std::string_view provider, std::string_view key) {
    ASSERT_EQ(error_text(set_quote_api_key(db(), std::string(provider), std::string(key))), "");
  }
  void use(std::string_view provider) { ASSERT_EQ(error_text(set_quote_provider(db(), std::string(provider))), ""); }

  int64_t investment(std::string_view name) { return add_account(name, "investment"); }
  // A new holding has no price and a market value of 0, so a price found later must come from the
  // refresh. The optional date sets the holding's place in the global pass.
  int64_t hold(int64_t account, std::string_view symbol, double shares = 10,
               std::optional<std::string_view> price_as_of = std::nullopt, std::string_view source = "manual") {
    return insert(
        "INSERT INTO holdings (account_id, symbol, shares, market_value, price_as_of, source) VALUES (?1, ?2, ?3, 0, "
        "?4, ?5)",
        {account, symbol, shares, price_as_of, source});
  }
  // An empty result means the price is still NULL, so no quote was written to this holding.
  std::optional<double> price_of(int64_t holding) {
    return query<std::optional<double>>("SELECT price FROM holdings WHERE id = ?1", {holding});
  }
  std::string source_of(int64_t holding) {
    return *query_text("SELECT source FROM holdings WHERE id = ?1", {holding});
  }
  std::optional<std::string> last_run() { return query_text_or_none("quote_auto_refresh_last_run"); }
  // Counting first separates a setting that has no row from one that holds a value, which is how
  // the daily gate's tests see that no run was stored.
  std::optional<std::string> query_text_or_none(std::string_view key) {
    if (query_int("SELECT count(*) FROM settings WHERE key = ?1", {key}) == 0) return std::nullopt;
    return query_text("SELECT value FROM settings WHERE key = ?1", {key});
  }

  // Gaps between consecutive requests, in arrival order.
  std::vector<std::chrono::milliseconds> gaps() const {
    const auto requests = quotes_.requests();
    std::vector<std::chrono::milliseconds> out;
    // Starting at 1 gives one gap fewer than there are requests, and none for zero or one request.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].arrived - requests[i - 1].arrived));
    }
    return out;
  }

  // The fake must be declared before the two environment members, since their initialisers ask it
  // for its address. Members are destroyed in reverse order, so the fake also outlives both.
  QuoteFake quotes_;
  ScopedEnv alpha_vantage_{kAlphaVantageUrlEnvVar, quotes_.base_url().c_str()};
  ScopedEnv eodhd_{kEodhdUrlEnvVar, quotes_.base_url().c_str()};
};

// The holdings are added as MSFT, AAPL, IBM but requested alphabetically. The three answers give
// one of each outcome: a quote, an empty quote that counts as not found, and an HTTP 500 that
// counts as failed. The cash row is not requested.
TEST_F(QuoteRefreshTest, AccountSymbolsAreFetchedInOrderApartAndWritten) {
  const int64_t a = investment("Brokerage");
  const int64_t msft = hold(a, "MSFT", 2);
  const int64_t aapl = hold(a, "AAPL", 3);
  const int64_t ibm = hold(a, "IBM", 4);
  hold(a, "$CASH", 100, std::nullopt, "cash");
  quotes_.script("AAPL", {200, global_quote("AAPL", 190.5)});
  quotes_.script("IBM", {200, R"({"Global Quote":{}})"});
  quotes_.script("MSFT", {500, "down"});

  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())), "updated=1 notFound=1 failed=1 rateLimited=false");
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"AAPL", "IBM", "MSFT"}));
  // Two requests of a pass are at least 250 ms apart, also after an empty answer.
  for (const auto gap : gaps()) EXPECT_GE(gap, 250ms);
  EXPECT_EQ(price_of(aapl), 190.5);
  EXPECT_EQ(source_of(aapl), "quote");
  EXPECT_EQ(query_text("SELECT price_as_of FROM holdings WHERE id = ?1", {aapl}), "2024-06-07");
  // The market value is worked out again from the stored shares: 3 * 190.5 = 571.5, in place of
  // the 0 it was inserted with.
  EXPECT_EQ(query_double("SELECT market_value FROM holdings WHERE id = ?1", {aapl}), 3 * 190.5);
  EXPECT_EQ(price_of(ibm), std::nullopt);
  EXPECT_EQ(price_of(msft), std::nullopt);
}

TEST_F(QuoteRefreshTest, ARateLimitStopsTheAccountLoopAndKeepsWhatCameBefore) {
  const int64_t a = investment("Brokerage");
  const int64_t first = hold(a, "AAA");
  hold(a, "BBB");
  hold(a, "CCC");
  quotes_.script("AAA", {200, global_quote("AAA", 5)});
  quotes_.script("BBB", kAlphaVantageLimit);
  // CCC has a good answer waiting, so a pass that went on after the limit would show up as
  // updated=2.
  quotes_.script("CCC", {200, global_quote("CCC", 7)});
  testing::CapturedLog log;
  // The symbol that met the limit is counted neither as failed nor as not found; it just sets the
  // flag.
  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())), "updated=1 notFound=0 failed=0 rateLimited=true");
  log.stop();
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(price_of(first), 5);
  // Positions in the log count from 1, so BBB, the second symbol, is position 2.
  EXPECT_EQ(log.count("Quote provider rate limit reached; stopping refresh position=2"), 1);
  // The closing log line is written for a pass that stopped early too.
  EXPECT_EQ(log.count("Refreshed holding prices account_id="), 1);
}

// A service that stops answering ends a pass after three failures in a row;
// an answer between failures starts the count again, and what came through
// is kept.
TEST_F(QuoteRefreshTest, ThreeUnansweredRequestsInARowEndThePass) {
  const int64_t a = investment("Brokerage");
  const char* symbols[] = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
  std::vector<int64_t> held;
  for (int i = 0; i < 8; ++i) {
    // The dates run from 2024-05-01 to 2024-05-08. They make no difference to the account pass,
    // which goes by symbol, but set the order of the global pass below.
    held.push_back(hold(a, symbols[i], 1, fmt::format("2024-05-0{}", i + 1)));
    quotes_.script(symbols[i], {200, global_quote(symbols[i], 10 + i)});
  }
  // These replace the good answers for five symbols and leave S3, S7 and S8 able to succeed.
  for (const char* s : {"S1", "S2", "S4", "S5", "S6"}) quotes_.script(s, kCut);
  testing::CapturedLog log;
  // S1 and S2 make a run of two, the answer for S3 sets it back to zero, and S4, S5 and S6 make
  // three. The pass stops after six symbols with five failures and one update.
  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())),
            "updated=1 notFound=0 failed=5 rateLimited=false "
            "stalled=\"Quote service not answering; stopped after 6 symbols\"");
  log.stop();
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5", "S6"}));
  EXPECT_EQ(price_of(held[2]), 12);
  // S7 would have been answered, so its empty price shows that it wasn't asked.
  EXPECT_EQ(price_of(held[6]), std::nullopt);
  EXPECT_EQ(log.count("Quote service not answering; stopping refresh position=6"), 1);

  // The global pass, oldest price first: S3, priced just now, comes last.
  EXPECT_EQ(summary_text(refresh_all_prices(state(), ymd("2024-06-10"))),
            "updated=0 notFound=0 failed=3 rateLimited=false skippedFresh=0 accountsTouched=0 "
            "stalled=\"Quote service not answering; stopped after 3 symbols\"");
  // Six requests from the account pass and three from this one. S3 now carries 2024-06-07, so the
  // order starts S1, S2, S4, and those three in a row end the pass.
  EXPECT_EQ(quotes_.symbols().size(), 9u);
  EXPECT_EQ(quotes_.symbols().back(), "S4");

  // Failures that are answers (an HTTP error) never stop a pass.
  quotes_.set_fallback({500, "down"});
  for (const char* s : {"S1", "S2", "S4", "S5", "S6"}) quotes_.script(s, {500, "down"});
  // S4, S5 and S6 still fail one after another, but each gave an HTTP answer, so the pass reaches
  // S8 and updates S3, S7 and S8.
  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())), "updated=3 notFound=0 failed=5 rateLimited=false");
}

// Each quote is in the ledger before the next request goes out, so a pass
// that never finishes keeps what it fetched.
TEST_F(QuoteRefreshTest, EachQuoteIsWrittenBeforeTheNextRequest) {
  const int64_t a = investment("A");
  const int64_t b = investment("B");
  const int64_t first = hold(a, "AAA", 1, "2024-05-01");
  const int64_t also = hold(b, "AAA", 2, "2024-05-01");
  hold(a, "BBB", 1, "2024-05-02");
  quotes_.script("AAA", {200, global_quote("AAA", 5)});
  // The delay holds the second answer back for 300 ms, which leaves time to look at the ledger
  // while that request is still open.
  quotes_.script("BBB", {200, global_quote("BBB", 6), 300ms});
  for (const bool global : {false, true}) {
    // The first run's price is cleared so that the second can't pass on it, and the old date keeps
    // AAA ahead of BBB in the global order.
    exec("UPDATE holdings SET price = NULL, price_as_of = '2024-05-01' WHERE symbol = 'AAA'");
    // The fake keeps its requests across both runs, so the wait below counts from here.
    const std::size_t before = quotes_.requests().size();
    std::thread refresh([&] {
      if (global) {
        (void)refresh_all_prices(state(), ymd("2024-06-10"));
      } else {
        (void)refresh_holding_prices(a, state());
      }
    });
    while (quotes_.requests().size() < before + 2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(price_of(first), 5) << (global ? "global" : "account");
    // The account pass writes to account A alone, so the holding of AAA in B is checked just for
    // the global pass.
    if (global) {
      EXPECT_EQ(price_of(also), 5);
    }
    // The thread uses this iteration's variables by reference and has to end before they do.
    // Destroying a thread that is still joinable would also terminate the program.
    refresh.join();
  }
}

TEST_F(QuoteRefreshTest, WithoutSymbolsOrKeyNothingIsRequested) {
  const int64_t cash_only = investment("Cash only");
  hold(cash_only, "$CASH", 100, std::nullopt, "cash");
  testing::CapturedLog log;
  EXPECT_EQ(summary_text(refresh_holding_prices(cash_only, state())), "updated=0 notFound=0 failed=0 rateLimited=false");
  // An account id that doesn't exist gives zero counts, the same as an account without symbols,
  // and not an error.
  EXPECT_EQ(summary_text(refresh_holding_prices(9999, state())), "updated=0 notFound=0 failed=0 rateLimited=false");
  EXPECT_EQ(summary_text(refresh_all_prices(state(), ymd("2024-06-10"))),
            "updated=0 notFound=0 failed=0 rateLimited=false skippedFresh=0 accountsTouched=0");
  log.stop();
  EXPECT_EQ(log.count("Refreshed holding prices"), 0);

  // A key of blanks counts as no key. The account still has nothing to fetch, so the error below
  // also shows that the key is checked before the symbols.
  set_key("alphavantage", "  ");
  EXPECT_EQ(summary_text(refresh_holding_prices(cash_only, state())),
            "Validation error: Add your Alpha Vantage API key in Settings > Investing first");
  // No EODHD key has been stored, and the message names the provider now chosen rather than the
  // one set up in the constructor.
  use("eodhd");
  EXPECT_EQ(summary_text(refresh_all_holding_prices(state())),
            "Validation error: Add your EODHD API key in Settings > Investing first");
  EXPECT_TRUE(quotes_.requests().empty());
}

TEST_F(QuoteRefreshTest, ARejectedEodhdKeyFailsEverySymbolWithoutStopping) {
  use("eodhd");
  set_key("eodhd", "bad-eod-key");
  const int64_t a = investment("Brokerage");
  hold(a, "VTI");
  hold(a, "BRK.B");
  // A 401 is a validation error like the rate limit, but it doesn't have the limit's words, so
  // both symbols are tried and counted as failed.
  quotes_.set_fallback({401, ""});
  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())), "updated=0 notFound=0 failed=2 rateLimited=false");
  // The fake reports symbols as they were sent: BRK.B already has a dot and stays, VTI gets its
  // .US.
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"BRK.B", "VTI.US"}));
}

TEST_F(QuoteRefreshTest, AnAddressThatIsNotHttpsFailsBeforeAnyRequest) {
  const int64_t a = investment("Brokerage");
  hold(a, "IBM");
  // This overrides the fixture's address for the rest of the test. The change takes effect because
  // the address is looked up when a refresh runs.
  ScopedEnv plain(kAlphaVantageUrlEnvVar, "http://127.0.0.1:9");
  // A bad address fails the whole pass with an error; it is not counted as one failed symbol.
  EXPECT_EQ(summary_text(refresh_holding_prices(a, state())),
            "Internal error: The quote service address must start with https://.");
  EXPECT_TRUE(quotes_.requests().empty());
}

TEST_F(QuoteRefreshTest, TheGlobalPassFetchesEachStaleSymbolOnceAndWritesItEverywhere) {
  const int64_t a = investment("A");
  const int64_t b = investment("B");
  const int64_t c = investment("C");
  const int64_t checking = add_account("Checking");
  // One symbol in three accounts: never priced, priced on 2024-06-03 and priced on 2024-06-05. The
  // newest date stands for the symbol, and a single request serves all three.
  const int64_t shared[] = {hold(a, "VTI"), hold(b, "VTI", 5, "2024-06-03"), hold(c, "VTI", 1, "2024-06-05")};
  // A time after the date doesn't matter: this still counts as priced on 2024-06-10, the cutoff
  // day.
  const int64_t fresh = hold(a, "FRESH", 1, "2024-06-10 16:00");
  hold(b, "FRESH", 1);  // never priced, yet fresh through the holding in A
  const int64_t old = hold(b, "OLD", 1, "2024-05-01");
  // This holding is in an account that isn't an investment account, so its symbol is neither
  // requested nor counted.
  hold(checking, "NOTINV", 1);
  hold(c, "$CASH", 50, std::nullopt, "cash");
  quotes_.script("VTI", {200, global_quote("VTI", 250)});
  quotes_.script("OLD", {200, global_quote("OLD", 3)});

  // Updates count holdings and not symbols: three for VTI and one for OLD make 4, spread over
  // three accounts. Fresh symbols are counted once, so the two holdings of FRESH give 1.
  EXPECT_EQ(summary_text(refresh_all_prices(state(), ymd("2024-06-10"))),
            "updated=4 notFound=0 failed=0 rateLimited=false skippedFresh=1 accountsTouched=3");
  // Oldest newest price first; VTI's newest is the 2024-06-05 of C.
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"OLD", "VTI"}));
  for (const int64_t h : shared) EXPECT_EQ(price_of(h), 250);
  EXPECT_EQ(price_of(old), 3);
  EXPECT_EQ(price_of(fresh), std::nullopt);
}

// The price is from Friday 2024-06-07. On Saturday and Sunday the cutoff goes back to that Friday,
// so the price is fresh; on Monday the cutoff is Monday itself and the symbol is fetched.
TEST_F(QuoteRefreshTest, TheCutoffIsTheLastWeekday) {
  const struct {
    const char* today;
    bool fetched;
  } cases[] = {{"2024-06-08", false}, {"2024-06-09", false}, {"2024-06-10", true}};
  const int64_t a = investment("A");
  hold(a, "IBM", 1, "2024-06-07");
  quotes_.script("IBM", {200, global_quote("IBM", 1, "2024-06-07")});
  for (const auto& c : cases) {
    const std::size_t before = quotes_.requests().size();
    const auto summary = refresh_all_prices(state(), ymd(c.today));
    ASSERT_TRUE(summary.ok()) << c.today << ": " << error_text(summary);
    EXPECT_EQ(quotes_.requests().size() - before, c.fetched ? 1u : 0u) << c.today;
    EXPECT_EQ(summary->skipped_fresh, c.fetched ? 0u : 1u) << c.today;
  }
  // A weekday is its own cutoff: 2024-06-12 is a Wednesday and comes back unchanged.
  EXPECT_EQ(platform::format_ymd(last_weekday(ymd("2024-06-12"))), "2024-06-12");
}

TEST_F(QuoteRefreshTest, AGlobalRateLimitAppliesTheQuotesBeforeIt) {
  const int64_t a = investment("A");
  const int64_t b = investment("B");
  const char* symbols[] = {"S1", "S2", "S3", "S4", "S5"};
  std::vector<int64_t> held;
  for (int i = 0; i < 5; ++i) {
    // Holdings alternate between the accounts, S1 in A and S2 in B, so the two quotes before the
    // limit touch both.
    held.push_back(hold(i % 2 ? b : a, symbols[i], 1, fmt::format("2024-05-0{}", i + 1)));
    quotes_.script(symbols[i], {200, global_quote(symbols[i], 10 + i)});
  }
  // This replaces the good answer from the loop, while S4 and S5 keep theirs and would be updated
  // if the pass went on.
  quotes_.script("S3", kAlphaVantageLimit);
  testing::CapturedLog log;
  EXPECT_EQ(summary_text(refresh_all_prices(state(), ymd("2024-06-10"))),
            "updated=2 notFound=0 failed=0 rateLimited=true skippedFresh=0 accountsTouched=2");
  log.stop();
  EXPECT_EQ(quotes_.symbols(), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(price_of(held[0]), 10);
  EXPECT_EQ(price_of(held[1]), 11);
  EXPECT_EQ(price_of(held[3]), std::nullopt);
  EXPECT_EQ(log.count("Quote provider rate limit reached; stopping global refresh position=3"), 1);
}

TEST_F(QuoteRefreshTest, TheDailyGateRunsOncePerDayAndOnlyWithAKeyAndTheSwitchOn) {
  const int64_t a = investment("A");
  hold(a, "IBM");
  quotes_.script("IBM", {200, global_quote("IBM", 100)});
  const std::string today = platform::local_today();

  set_key("alphavantage", "");
  EXPECT_EQ(error_text(auto_refresh_quotes_on_unlock(state())), "");
  // A try without a key doesn't store the day, so adding a key later the same day still allows a
  // run. The same holds below for the switch being off.
  EXPECT_EQ(last_run(), std::nullopt);
  set_key("alphavantage", kKey);
  ASSERT_EQ(error_text(set_quote_auto_refresh(db(), false)), "");
  auto off = auto_refresh_quotes_on_unlock(state());
  ASSERT_TRUE(off.ok()) << error_text(off);
  // A successful result can hold no summary, which means that no pass was run.
  EXPECT_FALSE(*off);
  EXPECT_EQ(last_run(), std::nullopt);

  ASSERT_EQ(error_text(set_quote_auto_refresh(db(), true)), "");
  auto first = auto_refresh_quotes_on_unlock(state());
  ASSERT_TRUE(first.ok()) << error_text(first);
  // The summary has to be there before its counts are read on the next line.
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->updated, 1u);
  EXPECT_EQ(last_run(), today);
  auto second = auto_refresh_quotes_on_unlock(state());
  ASSERT_TRUE(second.ok()) << error_text(second);
  EXPECT_FALSE(*second);
  // One request after two unlocks on the same day: the stored date stopped the second before it
  // reached the service.
  EXPECT_EQ(quotes_.requests().size(), 1u);

  // Another stored day runs again; a pass that fails after storing the date keeps it.
  exec("UPDATE settings SET value = '2000-01-01' WHERE key = 'quote_auto_refresh_last_run'");
  {
    ScopedEnv plain(kAlphaVantageUrlEnvVar, "http://127.0.0.1:9");
    EXPECT_EQ(error_text(auto_refresh_quotes_on_unlock(state())),
              "Internal error: The quote service address must start with https://.");
  }
  EXPECT_EQ(last_run(), today);
  // The address is good again here, yet nothing runs: the failed try has used up the day, since
  // its date was stored before the pass began.
  auto after_failure = auto_refresh_quotes_on_unlock(state());
  ASSERT_TRUE(after_failure.ok()) << error_text(after_failure);
  EXPECT_FALSE(*after_failure);
}

TEST_F(QuoteRefreshTest, QuotesTakeTodayForADateThatIsNoDate) {
  const int64_t a = investment("A");
  const int64_t h1 = hold(a, "AAA");
  const int64_t h2 = hold(a, "BBB");
  const int64_t h3 = hold(a, "CCC");
  // February 2024 has 29 days, so the 30th is no date and is replaced by today, as is the empty
  // text. ZZZ has no holding, which is no error but leaves the count at 3.
  const auto n = apply_quote_prices(db(), a,
                                    {{"AAA", "2024-02-30", 1}, {"BBB", "", 2}, {"CCC", "2024-06-07", 3}, {"ZZZ", "", 4}});
  ASSERT_TRUE(n.ok()) << error_text(n);
  EXPECT_EQ(*n, 3);
  const std::string today = platform::local_today();
  EXPECT_EQ(query_text("SELECT price_as_of FROM holdings WHERE id = ?1", {h1}), today);
  EXPECT_EQ(query_text("SELECT price_as_of FROM holdings WHERE id = ?1", {h2}), today);
  EXPECT_EQ(query_text("SELECT price_as_of FROM holdings WHERE id = ?1", {h3}), "2024-06-07");
}

TEST(QuoteRefreshOrder, StaleSymbolsComeOldestFirstAndFreshOnesAreCounted) {
  const StaleSymbols s = stale_symbols({{"B", "2024-06-01"},
                                        {"A", "2024-06-01"},
                                        {"C", std::nullopt},
                                        {"AB", std::nullopt},
                                        {"D", "2024-06-07"},
                                        {"E", "2024-06-07 16:00"},
                                        {"F", "2024-05-31"}},
                                       "2024-06-07");
  // Symbols without a price come first, then the oldest dates, and ties go by name: AB and C, then
  // F from May, then A and B.
  EXPECT_EQ(s.stale, (std::vector<std::string>{"AB", "C", "F", "A", "B"}));
  // D lies exactly on the cutoff and is fresh, so a symbol is stale only before that day. E is the
  // same day with a time added and is fresh too.
  EXPECT_EQ(s.fresh, 2u);
}

// A slow answer during which the ledger is locked and the same file unlocked
// again: the refresh writes nothing into the reopened ledger.
TEST_F(QuoteRefreshTest, ALedgerLockedDuringARequestTakesNothing) {
  const int64_t a = investment("A");
  const int64_t held = hold(a, "IBM");
  quotes_.script("IBM", {200, global_quote("IBM", 100), 400ms});
  // This starts as a success with zero counts, so the final comparison can't pass unless the
  // thread has stored its error here.
  Result<QuoteRefreshSummary> result = QuoteRefreshSummary{};
  std::thread refresh([&] { result = refresh_holding_prices(a, state()); });
  while (quotes_.requests().empty()) std::this_thread::sleep_for(5ms);
  // The request has arrived but its answer is held back for 400 ms, so the ledger is swapped while
  // the pass is waiting.
  state().close_database();
  // The reopened ledger has the same path and the same holding, so the pass must notice that it
  // was closed and can't rely on the file or the row being gone.
  state().install_database(testing::open_test_database(path()));
  // The result is written by the other thread and may be read only after the join.
  refresh.join();
  EXPECT_EQ(summary_text(result), kLedgerChanged);
  // Reading through the state makes the query run on the ledger just installed.
  auto price = state::with_db(state(), [&](const db::Database& reopened) {
    return db::with_conn(reopened, [&](db::Connection& c) {
      return c.query_row("SELECT price FROM holdings WHERE id = ?1", {held},
                         [](const db::Row& r) { return r.get<std::optional<double>>(0); });
    });
  });
  ASSERT_TRUE(price.ok()) << error_text(price);
  EXPECT_EQ(*price, std::nullopt);
}

// After every kind of answer, the log folder holds neither the key nor a query.
TEST_F(QuoteRefreshTest, TheLogNeverHoldsTheKeyOrAQuery) {
  const int64_t a = investment("A");
  for (const char* s : {"AOK", "ECHO", "LIMIT"}) hold(a, s);
  quotes_.script("AOK", {200, global_quote("AOK", 1)});
  // The service repeats the key in its error body, which gives a careless log line something to
  // leak.
  quotes_.script("ECHO", {500, std::string("bad key: ") + kKey});
  quotes_.script("LIMIT", kAlphaVantageLimit);
  std::vector<std::string> lines;
  {
    testing::CapturedLog log;
    ASSERT_TRUE(log.started()) << log.start_error();
    EXPECT_EQ(summary_text(refresh_holding_prices(a, state())), "updated=1 notFound=0 failed=1 rateLimited=true");
    {
      ScopedEnv unreachable(kAlphaVantageUrlEnvVar, "https://127.0.0.1:1");
      // Clearing the dates makes the three symbols stale again, including AOK, which was just
      // priced.
      exec("UPDATE holdings SET price_as_of = NULL");
      // With no connection possible, three failures in a row end the pass at its third and last
      // symbol.
      EXPECT_EQ(summary_text(refresh_all_prices(state(), ymd("2024-06-10"))),
                "updated=0 notFound=0 failed=3 rateLimited=false skippedFresh=0 accountsTouched=0 "
                "stalled=\"Quote service not answering; stopped after 3 symbols\"");
    }
    log.stop();
    lines = log.file_lines();
  }
  // Four lines: one for ECHO in the first pass and three for the unreachable address. The rate
  // limit on LIMIT isn't logged as a failed fetch.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Quote fetch failed; skipping symbol") != l.npos; }),
            4);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    // Besides the key itself, two pieces of the query are searched for, so a logged address would
    // be caught even with its key redacted.
    EXPECT_EQ(line.find("function=GLOBAL_QUOTE"), std::string::npos) << line;
    EXPECT_EQ(line.find("apikey="), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quillora::services::quotes
