#include "services/accounts/name_trim.h"

#include <gtest/gtest.h>

namespace quillora::services::accounts {
namespace {

TEST(TrimWhiteSpace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
  static const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Checking", "Checking"},
      {"  Savings  ", "Savings"},
      {"\t\r\n Visa \v\f", "Visa"},
      {"\xC2\xA0" "Brokerage" "\xC2\xA0", "Brokerage"},      // no-break space
      {"\xE3\x80\x80" "Joint" "\xE2\x80\x83", "Joint"},      // ideographic space, em space
      {"\xE2\x80\xA8" "Line" "\xE2\x80\xA9", "Line"},        // line and paragraph separators
      {"\xC2\x85" "Next" "\xE1\x9A\x80", "Next"},            // NEL, ogham space mark
      {"Home  Office", "Home  Office"},                     // inner white space stays
      {"\xE2\x80\x8B" "Zero" "\xE2\x80\x8B", "\xE2\x80\x8B" "Zero" "\xE2\x80\x8B"},  // zero-width space is not White_Space
      {"\xC3\x89pargne ", "\xC3\x89pargne"},
      {" \xFF" "bad ", "\xFF" "bad"},                        // invalid bytes are kept
      {"", ""},
      {" \t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(TrimWhiteSpace, BlankMeansNothingButWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\xC2\xA0\n"));
  EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace quillora::services::accounts
