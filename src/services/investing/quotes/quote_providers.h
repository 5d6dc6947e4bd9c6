// The two quote services: one request for the latest price of one symbol,
// and the readers of their answers. Nothing here touches a ledger, keeps
// state or logs; the refreshes decide what an outcome means for a pass.
//
// Outcomes of a fetch:
//   a FetchedQuote   found
//   none             the service does not know the symbol
//   Validation       a rate limit (is_quote_rate_limit), or EODHD's rejected key
//   Internal         no answer came through (is_quote_transport_failure), or
//                    the client could not start
//   Parse            every other failure
//
// No text a fetch answers carries the API key or the request's address: the
// client's failure texts and every quoted body go through
// platform::redact_reason first.
//
// Build settings: QUILLORA_ALPHA_VANTAGE_URL (the base under which "/query"
// lies) and QUILLORA_EODHD_URL (the base under which "/api/eod" lies), CMake
// cache variables defaulting to the services' public hosts. Test-only: the
// environment variables of the same names replace them, and
// QUILLORA_TEST_CA_FILE (platform/https_client.h) names the authority a
// loopback server is trusted by.
//
// Thread safety: every function may run on any thread; fetches share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::services::quotes {

inline constexpr const char* kAlphaVantageUrlEnvVar = "QUILLORA_ALPHA_VANTAGE_URL";
inline constexpr const char* kEodhdUrlEnvVar = "QUILLORA_EODHD_URL";
// The whole exchange, from sending the request to the end of the body.
inline constexpr std::chrono::seconds kQuoteRequestTimeout{30};
// Characters (Unicode scalar values), never bytes.
inline constexpr std::size_t kBodyExcerptChars = 200;
inline constexpr std::size_t kShortExcerptChars = 140;

// The price of one symbol as a service reported it.
struct FetchedQuote {
  std::string symbol;  // trimmed, upper case
  std::string as_of;   // the trading date as given, trimmed; empty when none
  double price = 0;    // finite
};

using QuoteAnswer = Result<std::optional<FetchedQuote>>;

// The bases in use: the environment override, else the build's address.
std::string alpha_vantage_base_url();
std::string eodhd_base_url();

// Internal "The quote service address must start with https://." unless
// `base_url` does; the refreshes check it before their first request.
Result<void> check_quote_base_url(std::string_view base_url);

// GET {base}/query?function=GLOBAL_QUOTE&symbol=..&apikey=.. . A status
// outside 2xx is Parse "Alpha Vantage returned HTTP {status}: {body}";
// otherwise parse_alpha_vantage_quote of the body. Key and symbol are sent
// as given.
QuoteAnswer fetch_alpha_vantage_quote(std::string_view base_url, std::string_view api_key,
                                      std::string_view symbol);

// GET {base}/api/eod/{eodhd_symbol}?api_token=..&fmt=json&order=d&from=..,
// `from_date` ("%Y-%m-%d") being 14 days before now. 401 is the rejected
// key, 402 and 429 the daily limit, 403 and 404 none, any other non-2xx
// Parse "EODHD returned HTTP {status}: {body}"; 2xx reads the newest bar.
QuoteAnswer fetch_eodhd_quote(std::string_view base_url, std::string_view api_key, std::string_view symbol,
                              std::string_view from_date);

// What each fetch makes of the service's answer, `status` and `body` as they
// came (any bytes); `url` and `key` are those of the request.
QuoteAnswer read_alpha_vantage_answer(long status, std::string_view body, std::string_view url, std::string_view key);
QuoteAnswer read_eodhd_answer(long status, std::string_view body, std::string_view symbol, std::string_view url,
                              std::string_view key);

// "%Y-%m-%d" of the local date and time now minus 14 days.
std::string eodhd_from_date();

// The symbol as EODHD's path wants it: ".US" appended when it holds no ".",
// no trimming or change of case, then percent-encoded as one path segment
// (platform::percent_encode_segment), so "BRK/B" cannot reach the query.
std::string eodhd_symbol(std::string_view symbol);

// `url` and `key` are those of the request: an excerpt is cut after they
// are taken out of it.
QuoteAnswer parse_alpha_vantage_quote(std::string_view body, std::string_view url = {}, std::string_view key = {});

struct EodhdBar {
  double close = 0;  // finite
  std::string date;  // trimmed; empty when not a string
};
Result<std::optional<EodhdBar>> parse_eodhd_bars(std::string_view body, std::string_view url = {},
                                                std::string_view key = {});

// None stays none; else the quote of the requested symbol, trimmed and upper case.
std::optional<FetchedQuote> quote_from_eodhd_bar(const std::optional<EodhdBar>& bar,
                                                 std::string_view requested_symbol);

// A Validation error whose text holds "Alpha Vantage rate limit reached" or
// "EODHD daily limit reached"; no for every other error.
bool is_quote_rate_limit(const AppError& error);

// An Internal error of a request that got no whole answer: no connection, a
// refused handshake, a time-out, or a body cut off. No for every other error.
bool is_quote_transport_failure(const AppError& error);

// "{code} {phrase}", the phrase from platform::http_reason_phrase.
std::string http_status_text(long status);

// The first `max_chars` characters of `text`; a byte that starts no
// well-formed sequence counts as one character and shows as U+FFFD.
std::string first_characters(std::string_view text, std::size_t max_chars);

}  // namespace quillora::services::quotes
