#include "platform/https_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora::platform {
namespace {

TEST(UrlEncoding, FormAndSegmentEncodersKeepTheirOwnSets) {
  const struct {
    const char* in;
    const char* form;
    const char* segment;
  } cases[] = {
      {"AZaz09", "AZaz09", "AZaz09"},
      {"a b", "a+b", "a%20b"},
      {"-._~*", "-._%7E*", "-._~%2A"},
      {"BRK/B", "BRK%2FB", "BRK%2FB"},
      {"x?y#z&w=v%", "x%3Fy%23z%26w%3Dv%25", "x%3Fy%23z%26w%3Dv%25"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.in), c.form) << c.in;
    EXPECT_EQ(percent_encode_segment(c.in), c.segment) << c.in;
  }
}

TEST(UrlEncoding, QueryKeepsTheOrderGiven) {
  EXPECT_EQ(url_with_query("https://h/query", {{"function", "GLOBAL_QUOTE"}, {"symbol", "A B"}, {"apikey", "k&1"}}),
            "https://h/query?function=GLOBAL_QUOTE&symbol=A+B&apikey=k%261");
  EXPECT_EQ(url_with_query("https://h/x", {}), "https://h/x");
}

TEST(RedactReason, TakesOutTheAddressItsPartsAndTheSecrets) {
  const std::string url = "https://user:p%40ss@bank.example:8443/api/eod/VTI.US?api_token=S3cr+t&fmt=json#frag";
  const struct {
    std::string reason;
    std::vector<std::string_view> secrets;
    const char* expected;
  } cases[] = {
      {"Could not resolve host: bank.example", {}, "Could not resolve host: bank.example"},
      {"Failed to connect to bank.example port 8443", {}, "Failed to connect to bank.example port 8443"},
      {"GET " + url + " failed", {}, "GET [redacted] failed"},
      {"URL rejected: https://user:p%40ss@bank.example:8443/api/eod/VTI.US", {}, "URL rejected: [redacted]"},
      {"bad query ?api_token=S3cr+t&fmt=json here", {}, "bad query [redacted] here"},
      {"query api_token=S3cr+t&fmt=json", {}, "query [redacted]"},
      {"at #frag", {}, "at [redacted]"},
      {"login user:p%40ss denied", {}, "login [redacted] denied"},
      {"password p%40ss wrong", {}, "password [redacted] wrong"},
      {"a user named user", {}, "a [redacted] named [redacted]"},
      {"raw S3cr t seen", {"S3cr t"}, "raw [redacted] seen"},
      {"form S3cr+t seen", {"S3cr t"}, "form [redacted] seen"},
      {"path S3cr%20t seen", {"S3cr t"}, "path [redacted] seen"},
      {"hex k%2fy and k%2Fy", {"k/y"}, "hex [redacted] and [redacted]"},
      {"touching KEY1KEY1", {"KEY1"}, "touching [redacted]"},
      {"overlap abcde", {"abcd", "bcde"}, "overlap [redacted]"},
      // Under four characters a piece goes only where it stands as a word.
      {"short KEY, not KEYS or AKEY", {"KEY"}, "short [redacted], not KEYS or AKEY"},
      {"one u in Unavailable refused (u)", {"u"}, "one [redacted] in Unavailable refused ([redacted])"},
      {"\xC3\xA9u u\xC3\xA9 u", {"u"}, "\xC3\xA9u u\xC3\xA9 [redacted]"},
      // The Basic form of the address's user-info, as written and decoded.
      {"echo Basic dXNlcjpwJTQwc3M= and dXNlcjpwQHNz", {}, "echo Basic [redacted] and [redacted]"},
      {"blank secrets change nothing", {"", "  "}, "blank secrets change nothing"},
      {"", {"KEY"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_reason(c.reason, url, std::span<const std::string_view>(c.secrets)), c.expected) << c.reason;
  }
}

TEST(RedactReason, AnAddressWithoutQueryOrUserKeepsItsHostInOtherTexts) {
  EXPECT_EQ(redact_reason("SSL certificate problem for https://127.0.0.1:4443/query", "https://127.0.0.1:4443/query",
                          {"KEY"}),
            "SSL certificate problem for [redacted]");
  EXPECT_EQ(redact_reason("timeout after 30000 ms", "", {"KEY"}), "timeout after 30000 ms");
}

}  // namespace
}  // namespace quillora::platform
