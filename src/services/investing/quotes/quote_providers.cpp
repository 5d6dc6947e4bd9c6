/*
 * Asks Alpha Vantage or EODHD for the latest price of one symbol and turns the answer into a
 * quote, an empty result when there is none, or an AppError. A fetch function builds the URL and
 * sends it through get; the matching read function judges the status, cleans the bytes and calls
 * the parser. Reading and parsing use no network, so they also work on a saved answer. The API key
 * is part of the URL, which is why text from the answer or the transport is redacted before it
 * enters an error. Callers later classify errors by their wording, through the constants below.
 */
#include "services/investing/quotes/quote_providers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/money.h"
#include "platform/calendar.h"
#include "platform/https_client.h"
#include "platform/text.h"

namespace quillora::services::quotes {
namespace {

using nlohmann::json;

// Doubles as a marker: is_quote_rate_limit searches for this text and the next, so a limit message
// has to be built from them.
constexpr std::string_view kAlphaVantageRateLimit = "Alpha Vantage rate limit reached";
constexpr std::string_view kEodhdDailyLimit = "EODHD daily limit reached";
// Only the newest bar is used, so the window just has to be long enough to contain a trading day.
constexpr std::chrono::seconds kEodhdLookback{14 * 86400};
// These two prefixes separate a request that got no response head from one that broke off later.
// is_quote_transport_failure tests for them at the very start of the text.
constexpr std::string_view kNoAnswer = "Quote fetch failed: ";
constexpr std::string_view kAnswerCut = "Quote response read failed: ";

std::string base_from(const char* env_var, const char* built_in) {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(env_var); env && *env) return env;
  return built_in;
}

std::string trimmed_upper(std::string_view s) { return platform::to_upper(platform::trim_white_space(s)); }

// A decimal floating-point number and nothing else around it: an optional
// sign, digits with an optional fraction and exponent. Only finite values;
// "nan", "inf" and a magnitude past double's range are not numbers here.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped. The second character is checked because
  // "+-5" would otherwise pass as -5; a lone "+" stays and fails below.
  if (text.size() >= 2 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars stops at the first character that does not fit and still reports success, so
  // without the end test "12.5x" would read as 12.5.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  // A member of another type counts as missing, which keeps get from throwing.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The same error with every trace of the request taken out of its text.
AppError redacted(const AppError& error, std::string_view url, std::string_view key) {
  std::string detail = platform::redact_reason(error.detail(), url, {key});
  // Rebuilt with the same kind, since callers decide by it. Other kinds return with their text
  // unchanged; the parsers here produce only parse and validation errors.
  switch (error.kind()) {
    case error::ErrorKind::kParse: return AppError::parse(std::move(detail));
    case error::ErrorKind::kValidation: return AppError::validation(std::move(detail));
    case error::ErrorKind::kInternal: return AppError::internal(std::move(detail));
    default: return error;
  }
}

// The answer's body as text, or the error of a request that got none.
Result<platform::HttpsResult> get(const std::string& url, std::string_view key) {
  platform::HttpsRequest request;
  request.url = url;
  request.timeout = kQuoteRequestTimeout;
  // The URL carries the key, so it is not sent on to another address. A 3xx answer comes back as
  // it is and fails the success test.
  request.follow_redirects = false;
  platform::HttpsResult result = platform::https_request(request);
  const std::string reason = platform::redact_reason(result.error, url, {key});
  switch (result.outcome) {
    case platform::HttpsResult::Outcome::kClientError:
      return AppError::internal(fmt::format("HTTP client init failed: {}", reason));
    case platform::HttpsResult::Outcome::kTransportError:
      return AppError::internal(std::string(result.head_received ? kAnswerCut : kNoAnswer) + reason);
    // Any HTTP status counts as a response here, 404 and 500 included; the read functions judge
    // it.
    case platform::HttpsResult::Outcome::kResponse: break;
  }
  return result;
}

std::string body_excerpt(std::string_view body, std::string_view url, std::string_view key) {
  return first_characters(platform::redact_reason(body, url, {key}), kBodyExcerptChars);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string alpha_vantage_base_url() { return base_from(kAlphaVantageUrlEnvVar, QUILLORA_ALPHA_VANTAGE_URL); }
std::string eodhd_base_url() { return base_from(kEodhdUrlEnvVar, QUILLORA_EODHD_URL); }

Result<void> check_quote_base_url(std::string_view base_url) {
  if (!base_url.starts_with("https://")) {
    return AppError::internal("The quote service address must start with https://.");
  }
  return {};
}

std::string http_status_text(long status) {
  return fmt::format("{} {}", status, platform::http_reason_phrase(status));
}

// Counts characters, not bytes, so a cut never splits a UTF-8 sequence: with a limit of 2, "€5x"
// gives "€5", which is four bytes. An invalid sequence becomes one replacement character and
// counts as one.
std::string first_characters(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    const platform::DecodedScalar d = platform::decode_utf8_at(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.length));
    } else {
      out.append(platform::kUtf8Replacement);
    }
    pos += d.length;
  }
  return out;
}

namespace {

// Taken out before the cut, so a key straddling the cut leaves no fragment.
std::string redacted_excerpt(std::string_view text, std::string_view url, std::string_view key) {
  return first_characters(platform::redact_reason(text, url, {key}), kShortExcerptChars);
}

}  // namespace

std::string eodhd_symbol(std::string_view symbol) {
  std::string wire(symbol);
  // "AAPL" becomes "AAPL.US", while "VOD.LSE" already names its exchange and is kept. The result
  // is encoded as one path segment because it goes into the URL's path, not its query.
  if (wire.find('.') == std::string::npos) wire += ".US";
  return platform::percent_encode_segment(wire);
}

std::string eodhd_from_date() {
  const std::tm t = platform::local_time(std::chrono::system_clock::now() - kEodhdLookback);
  // tm counts years from 1900 and months from 0. The day is that of the local time zone.
  return fmt::format("{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

bool is_quote_rate_limit(const AppError& error) {
  // The kind alone is not enough: a rejected EODHD key is a validation error too, but carries
  // neither marker.
  if (!error.is_validation()) return false;
  const std::string& text = error.detail();
  return text.find(kAlphaVantageRateLimit) != std::string::npos || text.find(kEodhdDailyLimit) != std::string::npos;
}

bool is_quote_transport_failure(const AppError& error) {
  if (error.kind() != error::ErrorKind::kInternal) return false;
  return error.detail().starts_with(kNoAnswer) || error.detail().starts_with(kAnswerCut);
}

QuoteAnswer parse_alpha_vantage_quote(std::string_view body, std::string_view url, std::string_view key) {
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    // The exception text can quote part of the body; read_alpha_vantage_answer redacts it
    // afterwards.
    return AppError::parse(fmt::format("Alpha Vantage response was not valid JSON: {}", e.what()));
  }
  if (!doc.is_object()) return std::optional<FetchedQuote>{};
  // A limit notice arrives as ordinary JSON with a success status, so it is looked for before the
  // quote. Either member holding a string is taken as the limit, whatever it says.
  std::optional<std::string> limit = string_member(doc, "Note");
  if (!limit) limit = string_member(doc, "Information");
  if (limit) {
    return AppError::validation(fmt::format("{} (free tier = 25 requests/day). Try again later. {}",
                                            kAlphaVantageRateLimit, redacted_excerpt(*limit, url, key)));
  }
  if (doc.contains("Error Message")) return std::optional<FetchedQuote>{};
  const auto quote = doc.find("Global Quote");
  if (quote == doc.end() || !quote->is_object()) return std::optional<FetchedQuote>{};
  const std::optional<std::string> symbol = string_member(*quote, "01. symbol");
  const std::optional<std::string> price_text = string_member(*quote, "05. price");
  // An empty "Global Quote" object ends here as no quote. A price that is present but unreadable
  // is an error instead.
  if (!symbol || !price_text) return std::optional<FetchedQuote>{};
  // The price comes as text, so "189.50" has to be parsed.
  const std::optional<double> price = parse_decimal(platform::trim_white_space(*price_text));
  if (!price) return AppError::parse(fmt::format("Alpha Vantage returned a non-numeric price: {}", *price_text));
  if (!db::within_money_bound(*price)) {
    return AppError::parse(fmt::format("Alpha Vantage returned a price out of range: {}", *price_text));
  }
  FetchedQuote out;
  out.symbol = trimmed_upper(*symbol);
  out.price = *price;
  if (auto day = string_member(*quote, "07. latest trading day")) out.as_of = platform::trim_white_space(*day);
  return std::optional<FetchedQuote>(std::move(out));
}

Result<std::optional<EodhdBar>> parse_eodhd_bars(std::string_view body, std::string_view url, std::string_view key) {
  json doc;
  try {
    doc = json::parse(body);
  } catch (const json::exception& e) {
    return AppError::parse(fmt::format("EODHD response was not valid JSON: {}", e.what()));
  }
  if (!doc.is_array()) {
    return AppError::parse(
        fmt::format("EODHD response was not a JSON array: {}", redacted_excerpt(body, url, key)));
  }
  // An empty array means no bar in the window and is no error, unlike a bar without a usable
  // close.
  if (doc.empty()) return std::optional<EodhdBar>{};
  // The first bar is the newest only because fetch_eodhd_quote asks for descending order.
  const json& newest = doc.front();
  const auto missing_close = [] { return AppError::parse("EODHD bar is missing a numeric close"); };
  if (!newest.is_object()) return missing_close();
  const auto close = newest.find("close");
  // Here the price has to be a JSON number; "12.5" in quotes is refused.
  if (close == newest.end() || !close->is_number()) return missing_close();
  EodhdBar bar;
  bar.close = close->get<double>();
  if (!std::isfinite(bar.close)) return missing_close();
  if (!db::within_money_bound(bar.close)) return AppError::parse("EODHD bar's close is out of range");
  if (auto day = string_member(newest, "date")) bar.date = platform::trim_white_space(*day);
  return std::optional<EodhdBar>(std::move(bar));
}

std::optional<FetchedQuote> quote_from_eodhd_bar(const std::optional<EodhdBar>& bar,
                                                 std::string_view requested_symbol) {
  if (!bar) return std::nullopt;
  // The bar names no symbol, so the requested one is used, trimmed and upper-cased but without the
  // ".US" added for the URL.
  return FetchedQuote{trimmed_upper(requested_symbol), bar->date, bar->close};
}

QuoteAnswer read_alpha_vantage_answer(long status, std::string_view raw_body, std::string_view url,
                                      std::string_view key) {
  // Read as text whatever the bytes: a byte that starts no character becomes U+FFFD.
  const std::string body = platform::sanitize_utf8(raw_body);
  // Judged before parsing, so an HTML error page is reported with its status and not as invalid
  // JSON.
  if (!is_success(status)) {
    return AppError::parse(fmt::format("Alpha Vantage returned HTTP {}: {}", http_status_text(status),
                                       body_excerpt(body, url, key)));
  }
  QuoteAnswer parsed = parse_alpha_vantage_quote(body, url, key);
  if (!parsed.ok()) return redacted(parsed.error(), url, key);
  return parsed;
}

QuoteAnswer read_eodhd_answer(long status, std::string_view raw_body, std::string_view symbol, std::string_view url,
                              std::string_view key) {
  // These statuses are settled without looking at the body. 402 and 429 both count as the daily
  // limit; 403 and 404 mean no quote for this symbol, which is an empty result and not an error.
  switch (status) {
    case 401: return AppError::validation("EODHD rejected the API key. Check it in Settings > Investing");
    case 402:
    case 429:
      return AppError::validation(
          fmt::format("{} (free tier = 20 requests/day). Try again tomorrow.", kEodhdDailyLimit));
    case 403:
    case 404: return std::optional<FetchedQuote>{};
    default: break;
  }
  const std::string body = platform::sanitize_utf8(raw_body);
  if (!is_success(status)) {
    return AppError::parse(
        fmt::format("EODHD returned HTTP {}: {}", http_status_text(status), body_excerpt(body, url, key)));
  }
  auto bar = parse_eodhd_bars(body, url, key);
  if (!bar.ok()) return redacted(bar.error(), url, key);
  return quote_from_eodhd_bar(*bar, symbol);
}

QuoteAnswer fetch_alpha_vantage_quote(std::string_view base_url, std::string_view api_key,
                                      std::string_view symbol) {
  // The same string is kept for the read function, since redaction has to know the URL that was
  // sent.
  const std::string url = platform::url_with_query(
      std::string(base_url) + "/query", {{"function", "GLOBAL_QUOTE"}, {"symbol", symbol}, {"apikey", api_key}});
  const platform::HttpsResult answer = QTRY(get(url, api_key));
  return read_alpha_vantage_answer(answer.status, answer.body, url, api_key);
}

QuoteAnswer fetch_eodhd_quote(std::string_view base_url, std::string_view api_key, std::string_view symbol,
                              std::string_view from_date) {
  // "d" puts the newest bar first, as parse_eodhd_bars relies on, and from_date keeps the answer
  // short; eodhd_from_date yields a value in the form used here.
  const std::string url =
      platform::url_with_query(std::string(base_url) + "/api/eod/" + eodhd_symbol(symbol),
                               {{"api_token", api_key}, {"fmt", "json"}, {"order", "d"}, {"from", from_date}});
  const platform::HttpsResult answer = QTRY(get(url, api_key));
  return read_eodhd_answer(answer.status, answer.body, symbol, url, api_key);
}

}  // namespace quillora::services::quotes
