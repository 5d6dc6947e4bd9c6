#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillora::platform {
namespace {

TEST(JsonText, MapsTheEightOneLetterEscapesOnly) {
  const std::string letters = "\"\\/bfnrt";
  const std::string chars = "\"\\/\b\f\n\r\t";
  for (std::size_t i = 0; i < letters.size(); ++i) EXPECT_EQ(json_simple_escape(letters[i]), chars[i]) << letters[i];
  for (const char other : {'u', 'U', 'a', 'B', '0', '\'', ' ', '\n', '\x80'}) {
    EXPECT_EQ(json_simple_escape(other), std::nullopt) << other;
  }
}

TEST(JsonText, ReadsFourHexDigitsAndStopsWhereTheyEnd) {
  using Fault = JsonHex4::Fault;
  static const struct {
    std::string text;
    std::size_t from;
    Fault fault;
    char32_t value;
    std::size_t pos_after;
  } cases[] = {
      {"00e9", 0, Fault::kNone, 0xE9, 4},
      {"\\uD83Dx", 2, Fault::kNone, 0xD83D, 6},  // digits of both cases, the rest left
      {"fFfF0", 0, Fault::kNone, 0xFFFF, 4},
      {"12G4", 0, Fault::kNotHex, 0, 2},
      {"12 4", 0, Fault::kNotHex, 0, 2},
      {"-123", 0, Fault::kNotHex, 0, 0},
      {"12", 0, Fault::kEnd, 0, 2},
      {"", 0, Fault::kEnd, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t pos = c.from;
    const JsonHex4 hex = read_json_hex4(c.text, pos);
    EXPECT_EQ(hex.fault, c.fault);
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(static_cast<std::uint32_t>(hex.value), static_cast<std::uint32_t>(c.value));
    }
    EXPECT_EQ(pos, c.pos_after);
  }
}

TEST(JsonText, JoinsSurrogatePairsAcrossTheirWholeRange) {
  EXPECT_FALSE(is_leading_surrogate(0xD7FF));
  EXPECT_TRUE(is_leading_surrogate(0xD800));
  EXPECT_TRUE(is_leading_surrogate(0xDBFF));
  EXPECT_FALSE(is_leading_surrogate(0xDC00));
  EXPECT_TRUE(is_trailing_surrogate(0xDC00));
  EXPECT_TRUE(is_trailing_surrogate(0xDFFF));
  EXPECT_FALSE(is_trailing_surrogate(0xE000));
  EXPECT_EQ(combine_surrogates(0xD800, 0xDC00), U'\U00010000');
  EXPECT_EQ(combine_surrogates(0xD83D, 0xDE00), U'\U0001F600');
  EXPECT_EQ(combine_surrogates(0xDBFF, 0xDFFF), U'\U0010FFFF');
}

}  // namespace
}  // namespace quillora::platform
