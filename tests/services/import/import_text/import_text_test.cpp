/*
 * Checks the text helpers beneath the importers: decoding file bytes, cutting text into lines,
 * words and parts, filtering characters, trimming and writing dates. Most tests run a table of
 * inputs with expected outputs, many given as raw UTF-8 bytes so that the exact encoding is
 * visible. Several helpers return views into their input, which strings() copies for comparison
 * while the text is still alive.
 */
#include "services/import/import_text/import_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quillora::services::import_text {
namespace {

// A char above 0x7F may be negative; converting it to an unsigned byte brings back the original
// value, such as 0xE9.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(DecodeFileBytes, ReadsUtf8AsItStandsAndOtherBytesAsWindows1252) {
  const struct {
    // Owned strings rather than char pointers, since one case holds a NUL byte, given with an
    // explicit length of 3 and 4, which a pointer would cut short.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                            // UTF-8 "Café" stays
      {"Caf\xE9", "Caf\xC3\xA9"},                                // Latin-1 byte gives the same text
      {std::string("A\xE9\0", 3), std::string("A\xC3\xA9\0", 4)},
      {"\x80 5", "\xE2\x82\xAC 5"},                              // euro sign
      {"Acme\x99", "Acme\xE2\x84\xA2"},                          // trade mark sign
      {"it\x92s", "it\xE2\x80\x99s"},                            // right single quotation mark
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned stay
      {"\xFF\xA0", "\xC3\xBF\xC2\xA0"},
      {"\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},                      // a byte-order mark is kept
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                      // cut UTF-8 is not UTF-8
  };
  // One bad sequence sends the whole input down the Windows-1252 route. The cut pair E2 82 is then
  // read as two characters, U+00E2 and U+201A, giving C3 A2 and E2 80 9A.
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, decode_file_bytes(bytes_of(c.bytes))) << c.bytes;
  }
}

TEST(Windows1252, EveryByteRoundTripsThroughTheTable) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const char32_t c = windows1252_scalar(static_cast<std::uint8_t>(b));
    // Outside 0x80 to 0x9F a byte equals its code point; inside that range the table decides.
    if (b < 0x80 || b >= 0xA0) {
      EXPECT_EQ(static_cast<char32_t>(b), c) << b;
    }
    // This holds for the unassigned bytes as well: 0x81 becomes U+0081 and goes back to 0x81.
    ASSERT_EQ(std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)), windows1252_byte(c)) << b;
  }
  EXPECT_EQ(U'\u20AC', windows1252_scalar(0x80));
  EXPECT_EQ(U'\u0178', windows1252_scalar(0x9F));
  // C1 controls the code page replaced have no byte; nor has anything past U+00FF outside the table.
  EXPECT_EQ(std::nullopt, windows1252_byte(U'\u0080'));
  // Byte 0x92 stands for the right single quotation mark, so the control U+0092 has no byte of its
  // own.
  EXPECT_EQ(std::nullopt, windows1252_byte(U'\u0092'));
  EXPECT_EQ(std::nullopt, windows1252_byte(U'\u0100'));
  EXPECT_EQ(std::nullopt, windows1252_byte(U'\U0001F600'));
}

TEST(DropByteOrderMark, DropsOneLeadingMarkOnly) {
  // The literal is split because a hex escape takes in every hex digit after it, and the letter a
  // is one.
  EXPECT_EQ("a", drop_byte_order_mark("\xEF\xBB\xBF" "a"));
  EXPECT_EQ("\xEF\xBB\xBF" "a", drop_byte_order_mark("\xEF\xBB\xBF\xEF\xBB\xBF" "a"));
  EXPECT_EQ("a\xEF\xBB\xBF", drop_byte_order_mark("a\xEF\xBB\xBF"));
  EXPECT_EQ("", drop_byte_order_mark(""));
}

// The filters work on whole characters, not bytes: a no-break space goes as the pair C2 A0, while
// a stray FF byte passes through the white-space filters. Zero-width characters don't count as
// white space.
TEST(CharacterFilters, KeepAndDropExactlyTheirSets) {
  using Filter = std::string (*)(std::string_view);
  // For settle_decimal_mark, the later of two kinds of mark is the decimal one: 1.234,50 gives
  // 1234.50. A lone comma is decimal before one or two digits, as in -3,5, but a group mark before
  // three, as in 1,234. In 1,234.5,6 the comma comes last, so the dot goes and both commas turn
  // into dots.
  const struct {
    const char* name;
    Filter filter;
    std::string in;
    std::string out;
  } cases[] = {
      {"drop_commas", drop_commas, "1,234,5", "12345"},
      {"drop_commas", drop_commas, " 1 ,$", " 1 $"},
      {"drop_commas", drop_commas, "", ""},
      {"drop_space_dollar_comma", drop_space_dollar_comma, "$ 1,234.50", "1234.50"},
      {"drop_space_dollar_comma", drop_space_dollar_comma, "1\xC2\xA0" "234\xE2\x80\xAF" "5", "12345"},  // NBSP, NNBSP
      {"drop_space_dollar_comma", drop_space_dollar_comma, "-(\xE2\x82\xAC" "5)", "-(\xE2\x82\xAC" "5)"},
      {"drop_space_dollar_comma", drop_space_dollar_comma, "\t1\r\n\v\f", "1"},
      {"drop_space_dollar_comma", drop_space_dollar_comma, "\xEF\xBB\xBF" "1\xE2\x80\x8B", "\xEF\xBB\xBF" "1\xE2\x80\x8B"},
      {"drop_space_dollar_comma", drop_space_dollar_comma, "1\xFF 2", "1\xFF" "2"},  // a bad byte is kept
      {"drop_white_space", drop_white_space, " 1/ 2'98 ", "1/2'98"},
      {"drop_white_space", drop_white_space, "a\xC2\x85" "b\xE3\x80\x80" "c\xE1\x9A\x80", "abc"},
      {"drop_white_space", drop_white_space, "$1,0", "$1,0"},
      {"keep_amount_chars", keep_amount_chars, "(1.234,50 \xE2\x82\xAC)", "1.234,50"},
      {"keep_amount_chars", keep_amount_chars, "-12", "12"},
      {"keep_amount_chars", keep_amount_chars, "\xEF\xBC\x91\xEF\xBC\x92", ""},  // full-width digits
      {"keep_amount_chars", keep_amount_chars, "\xD9\xA3" "1e5", "15"},           // Arabic-Indic three
      {"keep_number_chars", keep_number_chars, "1,234.50", "1234.50"},
      {"keep_number_chars", keep_number_chars, "+$ 7.", "7."},
      {"settle_decimal_mark", settle_decimal_mark, "$1,234.50", "$1234.50"},
      {"settle_decimal_mark", settle_decimal_mark, "1.234,50 \xE2\x82\xAC", "1234.50 \xE2\x82\xAC"},
      {"settle_decimal_mark", settle_decimal_mark, "-3,5", "-3.5"},
      {"settle_decimal_mark", settle_decimal_mark, "(12,34)", "(12.34)"},
      {"settle_decimal_mark", settle_decimal_mark, "1,234", "1234"},
      {"settle_decimal_mark", settle_decimal_mark, "1,2,3", "123"},
      {"settle_decimal_mark", settle_decimal_mark, "5,", "5"},
      {"settle_decimal_mark", settle_decimal_mark, "1,234.5,6", "1.2345.6"},
      {"settle_decimal_mark", settle_decimal_mark, "7.25", "7.25"},
  };
  for (const auto& c : cases) {
    // The filter's name is in the message because the same input may appear under several filters.
    EXPECT_EQ(c.out, c.filter(c.in)) << c.name << " of " << c.in;
  }
}

TEST(LowercaseFields, TrimsAndLowerCasesEachFieldInFullUnicode) {
  EXPECT_EQ((std::vector<std::string>{"date", "amount", "\xC3\xA4nderung", "", "pay ee", "i\xCC\x87", "\xCF\x83\xCF\x82"}),
            lowercase_fields({" Date ", "AMOUNT", "\xC3\x84NDERUNG", " \t", "Pay Ee", "\xC4\xB0", "\xCE\xA3\xCE\xA3"}));
  EXPECT_EQ(std::vector<std::string>{}, lowercase_fields({}));
  // A byte-order mark isn't trimmed, so a first header would not equal "date" unless the mark is
  // dropped beforehand.
  EXPECT_EQ(std::vector<std::string>{"\xEF\xBB\xBF" "date"}, lowercase_fields({"\xEF\xBB\xBF" "Date"}));
}

TEST(CollectLines, CutsAtEveryKindOfLineEnd) {
  // A line end closes a line and starts none, so "a\r" gives one line and empty text gives none.
  // "\r\n" is one end but "\n\r" is two, which is why an empty line stands between b and c.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r", {"a"}},
      {"a\r\r\n", {"a", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\rb\n\rc", {"a", "", "b", "", "c"}},
      {"x", {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lines, strings(collect_lines(c.text))) << c.text;
  }
}

TEST(CollectWords, CutsAtRunsOfWhiteSpace) {
  // Leading and trailing white space yields no empty words, and Unicode spaces cut as ASCII ones
  // do.
  const struct {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"  12   3/4 ", {"12", "3/4"}},
      {"a\xC2\xA0" "b\xE2\x80\x83" "c", {"a", "b", "c"}},
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // zero-width space is not white space
      {"\xC3\xA9t\xC3\xA9 x", {"\xC3\xA9t\xC3\xA9", "x"}},
      {"a\xFF b", {"a\xFF", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.words, strings(collect_words(c.text))) << c.text;
  }
}

TEST(CollectSplitParts, KeepsEveryPartBetweenSeparators) {
  // There is one part more than there are separators, so empty text gives one empty part and
  // ",a,,b," gives five. Column positions depend on the empty ones being kept.
  const struct {
    std::string text;
    char separator;
    std::vector<std::string> parts;
  } cases[] = {
      {"", ',', {""}},
      {"abc", ',', {"abc"}},
      {"a,b,c", ',', {"a", "b", "c"}},
      {",a,,b,", ',', {"", "a", "", "b", ""}},
      {",", ',', {"", ""}},
      {"1/5/24", '/', {"1", "5", "24"}},
      {"\xC3\xA9/\xE2\x82\xAC", '/', {"\xC3\xA9", "\xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.parts, strings(collect_split_parts(c.text, c.separator))) << c.text;
    // Without a vector: the count of all parts, the first ones in the room given.
    std::array<std::string_view, 3> room{"unset", "unset", "unset"};
    // The count may exceed the room: ",a,,b," returns 5 with just the first three parts stored, so
    // a caller has to compare the two before it reads.
    EXPECT_EQ(c.parts.size(), split_parts_into(c.text, c.separator, room)) << c.text;
    for (std::size_t i = 0; i < room.size(); ++i) {
      EXPECT_EQ(i < c.parts.size() ? c.parts[i] : "unset", room[i]) << c.text << " #" << i;
    }
  }
}

TEST(Trim, AgreesWithThePlatformTrimWhateverTheEnds) {
  for (const std::string text : {"", " ", "abc", "  a b  ", "\t\r\n x \v\f", "\xC2\xA0" "a\xC2\xA0",
                                 " \xE3\x80\x80 a \xE2\x80\x83", "\xC3\xA9t\xC3\xA9", " \xFF a \xFF ",
                                 "a\xE2\x80\x8B", "\xEF\xBB\xBF" "a", "\x01" "a\x1F", " \xC2\x85 ", "\xC2"}) {
    // The platform's trim is the measure here, not literal results, so the two must stay equal on
    // plain ASCII, wide spaces and broken UTF-8 alike.
    EXPECT_EQ(platform::trim_white_space(text), trim(text)) << text;
  }
}

TEST(IsoDateText, PadsEachNumberToItsWidth) {
  EXPECT_EQ("2024-03-07", iso_date_text(2024, 3, 7));
  EXPECT_EQ("0009-10-31", iso_date_text(9, 10, 31));
  EXPECT_EQ("0000-00-00", iso_date_text(0, 0, 0));
  // The widths are minimums and no calendar check is made: a month of 123 is written in full, not
  // cut to two digits.
  EXPECT_EQ("9999-123-45", iso_date_text(9999, 123, 45));
}

}  // namespace
}  // namespace quillora::services::import_text
