// The two quote services against a loopback fake: what each answer becomes,
// what goes on the wire, and that no answer's text carries the key.
#include "services/investing/quotes/quote_providers.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "platform/https_client.h"
#include "support/https_fake.h"
#include "support/result_text.h"

namespace quillora::services::quotes {
namespace {

using testing::error_text;
using testing::QuoteFake;

// The slash and the plus become %2F and %2B in a query string, so the raw key and the encoded key
// are different texts, and redaction can be checked for both.
constexpr std::string_view kKey = "K3y/Secret+1";

// "found SYMBOL DATE PRICE", "none", or the error's display text.
std::string outcome(const QuoteAnswer& answer) {
  if (!answer.ok()) return answer.error().display();
  // An answer has three states: an error, a success that holds no quote, and a success with one.
  // "none" is the middle state, which a refresh counts as not found rather than failed.
  if (!*answer) return "none";
  // The quotes around the date make an empty one visible, as in "found IBM '' 123.45".
  return fmt::format("found {} '{}' {}", (*answer)->symbol, (*answer)->as_of, (*answer)->price);
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(QuoteProviders, StatusTextsNameTheStandardPhraseOrSayItIsUnknown) {
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(511), "511 Network Authentication Required");
  // 299 and 600 have no standard phrase, so the number is kept and a fixed placeholder follows it.
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(http_status_text(600), "600 <unknown status code>");
}

TEST(QuoteProviders, ExcerptsCountCharactersNotBytes) {
  // The second character takes two bytes, so a limit of 2 returns three bytes. Cutting at two
  // bytes would leave half a character.
  EXPECT_EQ(first_characters("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_characters("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
  // 0xFF can't occur in UTF-8, so it comes back as the replacement character U+FFFD and counts as
  // one character. The literal is split because "\xFFb" would be read as a single, longer hex
  // escape.
  EXPECT_EQ(first_characters("a\xFF" "b", 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(first_characters("short", 200), "short");
}

TEST(QuoteProviders, EodhdSymbolsGetTheirExchangeAndStayOnePathSegment) {
  // A dot decides whether .US is added: BRK.B and VOD.LSE already have one and pass unchanged,
  // while BRK/B has none and gets the suffix. Letter case is kept. An unescaped ? or # would end
  // the path and start a query or a fragment.
  const struct {
    const char* in;
    const char* wire;
  } cases[] = {
      {"VTI", "VTI.US"}, {"aapl", "aapl.US"},       {"BRK.B", "BRK.B"},
      {"VOD.LSE", "VOD.LSE"}, {"BRK/B", "BRK%2FB.US"}, {"A?b#c", "A%3Fb%23c.US"},
  };
  for (const auto& c : cases) EXPECT_EQ(eodhd_symbol(c.in), c.wire) << c.in;
}

// Both the error kind and its words have to match. The same words in a parse or internal error
// don't count, and neither does a validation error about a rejected key. The distinction matters
// because a rate limit ends a refresh pass, while a rejected key counts as a failed symbol.
TEST(QuoteProviders, RateLimitIsAValidationErrorWithEitherServicesWords) {
  EXPECT_TRUE(is_quote_rate_limit(AppError::validation("Alpha Vantage rate limit reached (x)")));
  EXPECT_TRUE(is_quote_rate_limit(AppError::validation("EODHD daily limit reached (x)")));
  EXPECT_FALSE(is_quote_rate_limit(AppError::parse("Alpha Vantage rate limit reached")));
  EXPECT_FALSE(is_quote_rate_limit(AppError::internal("EODHD daily limit reached")));
  EXPECT_FALSE(is_quote_rate_limit(AppError::validation("EODHD rejected the API key. Check it in Settings > Investing")));
}

// The price has to be a JSON string; the number 12.5 gives "none". Surrounding blanks, a plus sign
// and an exponent are accepted, so "1e2" gives 100, while nan, inf, hex and 1e999, which is beyond
// a double's range, are parse errors that quote the text as it was received, blanks included.
TEST(QuoteProviders, AlphaVantageAnswers) {
  // 300 characters, well past the 140 that the rate limit message keeps, so the expected text
  // shows the cut.
  const std::string note300 = repeated("0123456789", 30);
  const std::string long_body = repeated("\xC3\xA9", 1000);  // 1,000 characters of two bytes each
  // Several rows fix which field wins. A text Note or Information means the rate limit, a Note
  // that is a number is passed over and the quote beside it is used, and an Error Message gives
  // "none" even next to a usable quote.
  const struct {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {200, R"({"Global Quote":{"01. symbol":" ibm ","05. price":" 123.4500 "}})", "found IBM '' 123.45"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"1e2","07. latest trading day":" 2024-06-07 "}})",
       "found IBM '2024-06-07' 100"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"+1.5"}})", "found IBM '' 1.5"},
      {200, R"({"Note":"short note"})",
       "Validation error: Alpha Vantage rate limit reached (free tier = 25 requests/day). Try again later. short "
       "note"},
      {200, R"({"Note":")" + note300 + R"("})",
       "Validation error: Alpha Vantage rate limit reached (free tier = 25 requests/day). Try again later. " +
           note300.substr(0, 140)},
      {200, R"({"Information":"daily cap"})",
       "Validation error: Alpha Vantage rate limit reached (free tier = 25 requests/day). Try again later. daily "
       "cap"},
      {200, R"({"Note":12,"Global Quote":{"01. symbol":"IBM","05. price":"2"}})", "found IBM '' 2"},
      {200, R"({"Error Message":"bad","Global Quote":{"01. symbol":"IBM","05. price":"2"}})", "none"},
      {200, R"({"Error Message":7})", "none"},
      {200, R"({"Global Quote":{}})", "none"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":12.5}})", "none"},
      {200, R"([1,2])", "none"},
      {200, R"({})", "none"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"n/a"}})",
       "Parse error: Alpha Vantage returned a non-numeric price: n/a"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":" nan"}})",
       "Parse error: Alpha Vantage returned a non-numeric price:  nan"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"inf"}})",
       "Parse error: Alpha Vantage returned a non-numeric price: inf"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"1e999"}})",
       "Parse error: Alpha Vantage returned a non-numeric price: 1e999"},
      {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"0x10"}})",
       "Parse error: Alpha Vantage returned a non-numeric price: 0x10"},
      {500, long_body, "Parse error: Alpha Vantage returned HTTP 500 Internal Server Error: " +
                           repeated("\xC3\xA9", 200)},
      {503, "", "Parse error: Alpha Vantage returned HTTP 503 Service Unavailable: "},
  };
  QuoteFake fake;
  for (const auto& c : cases) {
    // The symbol is scripted anew before each fetch, so one fake serves the whole table.
    fake.script("IBM", {c.status, c.body});
    EXPECT_EQ(outcome(fetch_alpha_vantage_quote(fake.base_url(), kKey, "IBM")), c.expected) << c.body;
  }
  fake.script("IBM", {200, "not json"});
  const std::string not_json = outcome(fetch_alpha_vantage_quote(fake.base_url(), kKey, "IBM"));
  // Just the start is compared, because what follows the colon describes the JSON failure itself
  // and isn't fixed here.
  EXPECT_TRUE(not_json.starts_with("Parse error: Alpha Vantage response was not valid JSON: ")) << not_json;
}

TEST(QuoteProviders, AlphaVantageRequestCarriesTheParametersFormEncodedInOrder) {
  QuoteFake fake;
  // The fake looks up this service's symbol in decoded form, with the blank, whereas the target
  // checked below is the raw text that was sent.
  fake.script("BRK B", {200, R"({"Global Quote":{}})"});
  ASSERT_EQ(outcome(fetch_alpha_vantage_quote(fake.base_url(), kKey, "BRK B")), "none");
  ASSERT_EQ(fake.requests().size(), 1u);
  // A plus left bare in the key would be decoded as a blank, so it has to arrive as %2B, while the
  // blank in the symbol is itself sent as a plus.
  EXPECT_EQ(fake.requests()[0].target, "/query?function=GLOBAL_QUOTE&symbol=BRK+B&apikey=K3y%2FSecret%2B1");
}

// The status is judged before the body: 401 is a key problem, 402 and 429 are the daily limit, 403
// and 404 mean no quote, and 500 is a parse error with up to 200 characters of the body.
TEST(QuoteProviders, EodhdAnswers) {
  // Valid JSON, but an object where an array is expected. At 330 characters it is also long enough
  // to show the cut at 140.
  const std::string object_body = R"({"code":"VTI.US","message":")" + repeated("x", 300) + R"("})";
  // The first bar decides alone: with a text close in the first and 11 in the second, the answer
  // is an error and not 11. A date that isn't text is dropped without losing the price.
  const struct {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, "", "Validation error: EODHD rejected the API key. Check it in Settings > Investing"},
      {402, "", "Validation error: EODHD daily limit reached (free tier = 20 requests/day). Try again tomorrow."},
      {429, "", "Validation error: EODHD daily limit reached (free tier = 20 requests/day). Try again tomorrow."},
      {403, "", "none"},
      {404, "", "none"},
      {500, repeated("z", 300), "Parse error: EODHD returned HTTP 500 Internal Server Error: " + repeated("z", 200)},
      {200, "[]", "none"},
      {200, object_body, "Parse error: EODHD response was not a JSON array: " + object_body.substr(0, 140)},
      {200, R"([{"close":"12.5"},{"close":11}])", "Parse error: EODHD bar is missing a numeric close"},
      {200, R"([{"date":"2024-06-07"}])", "Parse error: EODHD bar is missing a numeric close"},
      {200, R"([5])", "Parse error: EODHD bar is missing a numeric close"},
      {200, R"([{"close":12,"date":" 2024-06-07 "}])", "found VTI '2024-06-07' 12"},
      {200, R"([{"close":12.25,"date":5}])", "found VTI '' 12.25"},
  };
  QuoteFake fake;
  for (const auto& c : cases) {
    fake.script("VTI.US", {c.status, c.body});
    EXPECT_EQ(outcome(fetch_eodhd_quote(fake.base_url(), kKey, "VTI", "2024-05-27")), c.expected) << c.body;
  }
  // " vti" goes on the wire as given: the blank is encoded in the path.
  fake.script("%20vti.US", {200, R"([{"close":3}])"});
  // The symbol in the answer is trimmed, in upper case and without the .US suffix, although the
  // request carried it untrimmed.
  EXPECT_EQ(outcome(fetch_eodhd_quote(fake.base_url(), kKey, " vti", "2024-05-27")), "found VTI '' 3");
}

TEST(QuoteProviders, EodhdRequestKeepsTheSymbolInItsSegmentAndTheParametersInOrder) {
  QuoteFake fake;
  // The fallback answers whatever symbol is asked for, so both requests succeed without a script
  // of their own.
  fake.set_fallback({200, R"([{"close":1.5,"date":"2024-06-07"}])"});
  EXPECT_EQ(outcome(fetch_eodhd_quote(fake.base_url(), kKey, "BRK/B", "2024-05-27")), "found BRK/B '2024-06-07' 1.5");
  EXPECT_EQ(outcome(fetch_eodhd_quote(fake.base_url(), kKey, "BRK.B", "2024-05-27")), "found BRK.B '2024-06-07' 1.5");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // With a bare slash, BRK/B would become two path segments and name another resource.
  EXPECT_EQ(requests[0].target, "/api/eod/BRK%2FB.US?api_token=K3y%2FSecret%2B1&fmt=json&order=d&from=2024-05-27");
  EXPECT_EQ(requests[1].path, "/api/eod/BRK.B");
}

TEST(QuoteProviders, NoFailureTextCarriesTheKeyOrTheQuery) {
  QuoteFake fake;
  // A service that echoes the request back in its error body.
  fake.script("IBM", {500, "bad request for apikey=K3y%2FSecret%2B1 (K3y/Secret+1)"});
  // A success status with an object body takes the other route by which a body gets into an error
  // text, the "not a JSON array" excerpt.
  fake.script("VTI.US", {200, R"({"echo":"K3y/Secret+1"})"});
  const std::string av = outcome(fetch_alpha_vantage_quote(fake.base_url(), kKey, "IBM"));
  const std::string eod = outcome(fetch_eodhd_quote(fake.base_url(), kKey, "VTI", "2024-05-27"));
  // A port nothing listens on: the client's own failure text.
  const std::string refused = outcome(fetch_alpha_vantage_quote("https://127.0.0.1:1", kKey, "IBM"));
  EXPECT_TRUE(refused.starts_with("Internal error: Quote fetch failed: ")) << refused;
  for (const std::string& text : {av, eod, refused}) {
    // "Secret" has no character that encoding changes, so one search finds the key in its raw and
    // its encoded form.
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("function=GLOBAL_QUOTE"), std::string::npos) << text;
    EXPECT_EQ(text.find("api_token"), std::string::npos) << text;
  }
  EXPECT_EQ(av,
            "Parse error: Alpha Vantage returned HTTP 500 Internal Server Error: bad request for apikey=[redacted] "
            "([redacted])");
  // The key straddles the 140-character cut of an excerpt.
  const std::string pad = repeated("n", 135);
  // The key is redacted before the text is cut: 135 filler characters leave room for five more,
  // the "[reda" of the marker. Cutting first would leave five characters of the key, which no
  // longer match the whole key and would stay in the text.
  fake.script("IBM", {200, R"({"Note":")" + pad + R"(K3y/Secret+1 more"})"});
  // The excerpt here starts at the body's first byte, so the six characters of {"m":" count too: 6
  // + 130 = 136, which leaves four for "[red".
  fake.script("VTI.US", {200, R"({"m":")" + repeated("n", 130) + R"(K3y/Secret+1"})"});
  const std::string note = outcome(fetch_alpha_vantage_quote(fake.base_url(), kKey, "IBM"));
  const std::string object = outcome(fetch_eodhd_quote(fake.base_url(), kKey, "VTI", "2024-05-27"));
  EXPECT_TRUE(note.ends_with(pad + "[reda")) << note;
  EXPECT_TRUE(object.ends_with(repeated("n", 130) + "[red")) << object;
  // This looks for the start of the key, since that is the part a cut could leave behind.
  for (const std::string& text : {note, object}) EXPECT_EQ(text.find("K3y"), std::string::npos) << text;
}

// The head arrives, then the connection ends before the body it announced.
TEST(QuoteProviders, ABodyCutShortIsAReadFailure) {
  // The plain fake is used because the handler has to write the body itself and break off in the
  // middle.
  testing::HttpsFake fake;
  fake.server().Get("/query", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        1000, "application/json",
        [](size_t, size_t, httplib::DataSink& sink) {
          // Eight of the 1000 announced bytes go out, and returning false then ends the transfer.
          sink.write("{\"Global", 8);
          return false;
        },
        nullptr);
  });
  fake.start();
  const std::string text = outcome(fetch_alpha_vantage_quote(fake.url(""), kKey, "IBM"));
  // A failure after the head has arrived has its own words, apart from the "Quote fetch failed" of
  // a refused connection.
  EXPECT_TRUE(text.starts_with("Internal error: Quote response read failed: ")) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
}

TEST(QuoteProviders, ABaseMustBeHttps) {
  // Host and port are the same in both calls, so the scheme alone makes the difference. An empty
  // error text stands for success.
  EXPECT_EQ(error_text(check_quote_base_url("http://127.0.0.1:80")),
            "Internal error: The quote service address must start with https://.");
  EXPECT_EQ(error_text(check_quote_base_url("https://127.0.0.1:80")), "");
}

}  // namespace
}  // namespace quillora::services::quotes
