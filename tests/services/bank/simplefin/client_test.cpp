#include "services/bank/simplefin/client/client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_text.h"
#include "support/simplefin_fake.h"

namespace quillora::services::simplefin {
namespace {

using testing::base64_of;
using testing::error_text;
using testing::SimpleFinFake;

constexpr const char* kNotAToken =
    "Validation error: This doesn't look like a SimpleFIN setup token. Copy the whole token from SimpleFIN Bridge and "
    "paste it again.";

TEST(DecodeSetupToken, AcceptsAndRefusesByTheRules) {
  const std::string url = "https://bridge.example/claim/abc";
  struct Case {
    std::string token;
    std::string outcome;  // the claim URL, or the error's display text
  } cases[] = {
      {base64_of(url), url},
      {" \n" + base64_of(url) + "\r\n\t", url},
      {"\u3000" + base64_of(url) + "\u00A0", url},
      {base64_of("  " + url + "\n"), url},
      {base64_of("http://"), "Validation error: This setup token is for an http:// address. Quillora claims "
                             "SimpleFIN tokens only over https."},
      {"", "Validation error: Setup token is empty"},
      {" \n\t\u2003", "Validation error: Setup token is empty"},
      {base64_of("HTTPS://bridge.example/claim"), kNotAToken},
      {base64_of("ftp://bridge.example/claim"), kNotAToken},
      {"aHR0cHM6 Ly9i", kNotAToken},
      {"aHR0\ncHM6", kNotAToken},
      {"aHR0cH-6", kNotAToken},
      {"aHR0cH_6", kNotAToken},
      {"aH=0cHM6", kNotAToken},
      {"aHR0c", kNotAToken},
      {"aHR0cA", kNotAToken},
      {"aHR0cA=", kNotAToken},
      {"aHR0====", kNotAToken},
      {"aHR0cB==", kNotAToken},
      {"aHR0cHN=", kNotAToken},
      {"//79", kNotAToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto r = decode_setup_token(c.token);
    EXPECT_EQ(c.outcome, r.ok() ? r->str() : r.error().display());
  }
}

TEST(RedactAccessUrl, TakesOutEveryFormOfTheUrlAndItsCredentials) {
  const std::string url = "https://us%40er:p%3Aw@bridge.example/simplefin";
  struct Case {
    std::string access_url;
    std::string text;
    std::string redacted;
  } cases[] = {
      {url, "at " + url + "/accounts?x=1", "at [redacted]/accounts?x=1"},
      {url, "https://us@er:p:w@bridge.example/simplefin", "[redacted]"},
      {url, "us%40er:p%3Aw us@er:p:w", "[redacted] [redacted]"},
      {url, "[us%40er] [p%3Aw] [us@er] [p:w]", "[[redacted]] [[redacted]] [[redacted]] [[redacted]]"},
      // Overlapping pieces go as one run; the host and path alone stay.
      {"https://abcd:cdef@h/p", "xabcdefx", "x[redacted]x"},
      {"https://abcd:cdef@h/p", "cdefabcd", "[redacted]"},
      // Pieces under four characters go only as words of their own.
      {"https://ab:bc@h/p", "xabcx ab-bc x", "xabcx [redacted]-[redacted] x"},
      {"https://u:secret@h/p", "503 Service Unavailable for u", "503 Service Unavailable for [redacted]"},
      // The Basic form a server echoes: base64 of "u:secret", and of the decoded "us@er:p:w".
      {"https://u:secret@h/p", "Authorization: Basic dTpzZWNyZXQ=", "Authorization: Basic [redacted]"},
      {url, "got Basic dXNAZXI6cDp3", "got Basic [redacted]"},
      {url, "bridge.example/simplefin", "bridge.example/simplefin"},
      // No password, no user-info: nothing empty is matched.
      {"https://tok@bridge.example/s", "tok: x", "[redacted]: x"},
      {"https://tok:@bridge.example/s", "tok:@ tok", "[redacted]@ [redacted]"},
      {"https://bridge.example/s", "see https://bridge.example/s or s", "see [redacted] or s"},
      // The replacement is never matched again.
      {"https://reds:acts@bridge.example/s", "reds acts redsacts", "[redacted] [redacted] [redacted]"},
      {"https://red:act@bridge.example/s", "red act redact", "[redacted] [redacted] redact"},
      {"https://a:b@h/p", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access_url + " / " + c.text);
    EXPECT_EQ(c.redacted, redact_access_url(c.text, c.access_url));
  }
}

TEST(FirstCharacters, CountsScalarsNotBytes) {
  EXPECT_EQ("\xC3\xA9\xC3\xA9", first_characters("\xC3\xA9\xC3\xA9\xC3\xA9", 2));
  EXPECT_EQ("ab", first_characters("ab", 200));
  EXPECT_EQ("", first_characters("abc", 0));
}

class SimpleFinClientTest : public ::testing::Test {
 protected:
  SimpleFinFake bridge_;
};

TEST_F(SimpleFinClientTest, ClaimTradesTheTokenOnceForTheTrimmedAccessUrl) {
  const std::string token = bridge_.setup_token("c1", " \n" + bridge_.access_url() + " \r\n");
  auto first = claim_setup_token(token);
  ASSERT_TRUE(first.ok()) << error_text(first);
  EXPECT_EQ(bridge_.access_url(), first->str());
  auto second = claim_setup_token(token);
  EXPECT_EQ("Validation error: SimpleFIN claim returned HTTP 403 Forbidden: This token has already been claimed.",
            error_text(second));
  ASSERT_EQ(2u, bridge_.requests().size());
  EXPECT_EQ("POST", bridge_.requests()[0].method);
  EXPECT_EQ("/claim/c1", bridge_.requests()[0].target);
}

TEST_F(SimpleFinClientTest, ClaimAnswersThatAreNotAnHttpsUrlAreRefused) {
  const std::string page = "<html>" + std::string(200, 'x') + "</html>";
  struct Case {
    std::string answer;
    int status;
    std::string error;
  } cases[] = {
      {"http://user:pw@bridge.example/x", 200,
       "Parse error: SimpleFIN returned an access URL that isn't https://, so it was not used."},
      {"  " + page, 200, "Parse error: SimpleFIN claim returned non-URL response: " + page.substr(0, 80)},
      {std::string(300, 'e'), 500,
       "Validation error: SimpleFIN claim returned HTTP 500 Internal Server Error: " + std::string(200, 'e')},
      {"odd", 299, ""},
      {"odd code", 599, "Validation error: SimpleFIN claim returned HTTP 599 <unknown status code>: odd code"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string token = bridge_.setup_token("k" + std::to_string(n++), c.answer, c.status);
    auto r = claim_setup_token(token);
    if (c.error.empty()) {
      EXPECT_NE("", error_text(r));  // 299 is success, but "odd" is no URL
    } else {
      EXPECT_EQ(c.error, error_text(r));
    }
  }
}

TEST_F(SimpleFinClientTest, ClaimFailuresNeverQuoteTheClaimUrl) {
  // A closed port: the client's reason names the address it tried.
  const std::string claim_url = "https://127.0.0.1:1/claim/secret-claim-id";
  auto r = claim_setup_token(base64_of(claim_url));
  const std::string text = error_text(r);
  EXPECT_TRUE(text.starts_with("Internal error: Claim POST failed: ")) << text;
  EXPECT_EQ(std::string::npos, text.find("secret-claim-id")) << text;
}

TEST_F(SimpleFinClientTest, FetchSendsTheUserInfoOnlyAsBasicCredentials) {
  bridge_.set_accounts(200, "{\"accounts\": [], \"x\": \"\xFF\"}");
  bridge_.allow("us er", "p@ss:w", "/p");
  struct Case {
    std::string access_url;
    std::optional<std::int64_t> start, end;
    std::string target;
    std::string authorization;
  } cases[] = {
      {bridge_.access_url(), 100, 200, "/bridge/accounts?start-date=100&end-date=200", "user:secret"},
      {bridge_.access_url() + "/", std::nullopt, 200, "/bridge/accounts?end-date=200", "user:secret"},
      {bridge_.access_url(), -5, std::nullopt, "/bridge/accounts?start-date=-5", "user:secret"},
      {bridge_.access_url(), std::nullopt, std::nullopt, "/bridge/accounts", "user:secret"},
      {bridge_.access_url("us%20er", "p%40ss%3Aw", "/p"), std::nullopt, std::nullopt, "/p/accounts",
       "us er:p@ss:w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access_url);
    auto r = fetch_accounts(c.access_url, c.start, c.end);
    ASSERT_TRUE(r.ok()) << error_text(r);
    EXPECT_EQ("{\"accounts\": [], \"x\": \"\xEF\xBF\xBD\"}", *r);
    const auto sent = bridge_.requests().back();
    EXPECT_EQ("GET", sent.method);
    EXPECT_EQ(c.target, sent.target);
    EXPECT_EQ("Basic " + base64_of(c.authorization), sent.authorization);
  }
  // Two slashes keep one.
  (void)fetch_accounts(bridge_.access_url() + "//", std::nullopt, std::nullopt);
  EXPECT_EQ("/bridge//accounts", bridge_.requests().back().target);
}

TEST_F(SimpleFinClientTest, FetchFailuresCarryNoPartOfTheAccessUrl) {
  bridge_.set_accounts(404, "down for " + bridge_.access_url() + " " + std::string(300, 'z'));
  auto r = fetch_accounts(bridge_.access_url(), 1, 2);
  const std::string text = error_text(r);
  EXPECT_TRUE(text.starts_with("Parse error: SimpleFIN /accounts returned HTTP 404 Not Found: down for "
                               "[redacted] zzz"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("secret")) << text;

  // A server error reads as what happened, whatever page came with it.
  for (int status : {500, 503, 599}) {
    bridge_.set_accounts(status, "down for " + bridge_.access_url());
    const std::string shown = error_text(fetch_accounts(bridge_.access_url(), 1, 2));
    EXPECT_TRUE(shown.starts_with("The bank's server is not answering (" + std::to_string(status) + " ")) << shown;
    EXPECT_TRUE(shown.ends_with("); try again later")) << shown;
  }
  bridge_.set_accounts(503, "");
  EXPECT_EQ("The bank's server is not answering (503 Service Unavailable); try again later",
            error_text(fetch_accounts(bridge_.access_url(), 1, 2)));

  // A wrong password is the bridge's 403, a download failure like any other.
  EXPECT_EQ("Parse error: SimpleFIN /accounts returned HTTP 403 Forbidden: Access denied",
            error_text(fetch_accounts(bridge_.access_url("user", "wrong"), 1, 2)));

  const std::string closed = "https://name:pass-word@127.0.0.1:1/secret-path";
  const std::string transport = error_text(fetch_accounts(closed, 1, 2));
  EXPECT_TRUE(transport.starts_with("Internal error: SimpleFIN GET failed: ")) << transport;
  for (const char* piece : {"name", "pass-word", "secret-path"}) {
    EXPECT_EQ(std::string::npos, transport.find(piece)) << transport;
  }
}

}  // namespace
}  // namespace quillora::services::simplefin
