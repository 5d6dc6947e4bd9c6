#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace quillora::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD as UTF-8

std::string rep(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += R;
  return out;
}

// Good and bad byte sequences, with what each reading of them gives.
struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string sanitized;
  std::optional<Utf8Fault> fault;
  std::size_t count;  // utf8_scalar_count
};

const Utf8Case kUtf8Cases[] = {
    {"", true, "", std::nullopt, 0},
    {"abc", true, "abc", std::nullopt, 3},
    {"caf\xC3\xA9", true, "caf\xC3\xA9", std::nullopt, 4},
    {"\xC2\x80", true, "\xC2\x80", std::nullopt, 1},                  // U+0080, smallest 2-byte
    {"\xDF\xBF", true, "\xDF\xBF", std::nullopt, 1},                  // U+07FF
    {"\xE0\xA0\x80", true, "\xE0\xA0\x80", std::nullopt, 1},          // U+0800, smallest 3-byte
    {"\xE2\x82\xAC", true, "\xE2\x82\xAC", std::nullopt, 1},          // euro sign
    {"\xED\x9F\xBF", true, "\xED\x9F\xBF", std::nullopt, 1},          // U+D7FF, below the surrogates
    {"\xEE\x80\x80", true, "\xEE\x80\x80", std::nullopt, 1},          // U+E000, above them
    {"\xEF\xBF\xBE", true, "\xEF\xBF\xBE", std::nullopt, 1},          // U+FFFE, a noncharacter, is well formed
    {"\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80", std::nullopt, 1},  // U+10000, smallest 4-byte
    {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", std::nullopt, 1},
    {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", std::nullopt, 1},  // U+10FFFF, the 4-byte maximum
    {std::string("a\0b", 3), true, std::string("a\0b", 3), std::nullopt, 3},
    // Overlong forms.
    {"\xC0\xAF", false, rep(2), Utf8Fault{0, 1, false}, 1},
    {"\xC1\xBF", false, rep(2), Utf8Fault{0, 1, false}, 1},
    {"\xE0\x80\xAF", false, rep(3), Utf8Fault{0, 1, false}, 1},
    {"\xE0\x9F\xBF", false, rep(3), Utf8Fault{0, 1, false}, 1},
    {"\xF0\x80\x80\xAF", false, rep(4), Utf8Fault{0, 1, false}, 1},
    {"\xF0\x8F\xBF\xBF", false, rep(4), Utf8Fault{0, 1, false}, 1},
    // Surrogates.
    {"\xED\xA0\x80", false, rep(3), Utf8Fault{0, 1, false}, 1},
    {"\xED\xBF\xBF", false, rep(3), Utf8Fault{0, 1, false}, 1},
    {"\xED\xA0\x80\xED\xB0\x80", false, rep(6), Utf8Fault{0, 1, false}, 2},  // a UTF-16 pair in UTF-8 clothing
    // Past U+10FFFF, and leads that cannot start anything.
    {"\xF4\x90\x80\x80", false, rep(4), Utf8Fault{0, 1, false}, 1},
    {"\xF5\x80\x80\x80", false, rep(4), Utf8Fault{0, 1, false}, 1},
    {"\xF7\xBF\xBF\xBF", false, rep(4), Utf8Fault{0, 1, false}, 1},
    {"\xF8\x88\x80\x80\x80", false, rep(5), Utf8Fault{0, 1, false}, 1},
    {"\xFF\xFE", false, rep(2), Utf8Fault{0, 1, false}, 2},
    // Lone continuation bytes.
    {"\x80", false, R, Utf8Fault{0, 1, false}, 0},
    {"a\x80" "b", false, "a" + R + "b", Utf8Fault{1, 1, false}, 2},
    {"\xC3\xA9\xA9", false, "\xC3\xA9" + R, Utf8Fault{2, 1, false}, 1},
    // Truncation: at the end, or broken by a byte that does not continue.
    {"\xC3", false, R, Utf8Fault{0, 1, true}, 1},
    {"\xE2\x82", false, rep(2), Utf8Fault{0, 2, true}, 1},
    {"x\xF0\x9F\x98", false, "x" + rep(3), Utf8Fault{1, 3, true}, 2},
    {"\xC3(", false, R + "(", Utf8Fault{0, 1, false}, 2},
    {"\xE2\x82" "A", false, rep(2) + "A", Utf8Fault{0, 2, false}, 2},
    {"\xF0\x9F\x98" "A", false, rep(3) + "A", Utf8Fault{0, 3, false}, 2},
    // The fault is judged by the lead's bit pattern, so these read as cut short.
    {"\xC0", false, R, Utf8Fault{0, 1, true}, 1},
    {"\xE0\x80", false, rep(2), Utf8Fault{0, 2, true}, 1},
    {"\xED\xA0" "A", false, rep(2) + "A", Utf8Fault{0, 2, false}, 2},
    {"\xF5", false, R, Utf8Fault{0, 1, true}, 1},
    // Mixed: the first fault counts; good sequences around bad bytes survive.
    {"ok \xC3\xA9 \xFF \xF0\x9F\x98\x80 \xE2\x82", false, "ok \xC3\xA9 " + R + " \xF0\x9F\x98\x80 " + rep(2),
     Utf8Fault{6, 1, false}, 10},
    {"\xE2\x82\xE2\x82\xAC", false, rep(2) + "\xE2\x82\xAC", Utf8Fault{0, 2, false}, 2},
};

std::string hex(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += ' ';
  }
  return out;
}

TEST(Utf8, TableOfGoodAndBadSequences) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(hex(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(sanitize_utf8(c.bytes), c.sanitized);
    EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.bytes)));
    EXPECT_EQ(utf8_scalar_count(c.bytes), c.count);
    const std::optional<Utf8Fault> fault = first_utf8_fault(c.bytes);
    ASSERT_EQ(fault.has_value(), c.fault.has_value());
    if (fault) {
      EXPECT_EQ(fault->offset, c.fault->offset);
      EXPECT_EQ(fault->length, c.fault->length);
      EXPECT_EQ(fault->incomplete, c.fault->incomplete);
    }
  }
}

TEST(Utf8, DecodesOneScalarOrOneBadByte) {
  static const struct {
    std::string bytes;
    std::size_t pos;
    char32_t scalar;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", 0, U'A', 1, true},
      {"x\xC3\xA9", 1, 0xE9, 2, true},
      {"\xE3\x80\x80", 0, 0x3000, 3, true},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 4, 0x1F600, 4, true},
      {"\xC3\xA9", 1, 0xFFFD, 1, false},          // inside a character
      {"\xE2\x82", 0, 0xFFFD, 1, false},          // cut short
      {"\xC0\xA0", 0, 0xFFFD, 1, false},          // overlong space
      {"\xED\xA0\x80", 0, 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},  // past U+10FFFF
      {"\xEF\xBF\xBD", 0, 0xFFFD, 3, true},       // a real U+FFFD is valid
  };
  for (const auto& c : cases) {
    const DecodedScalar d = decode_utf8_at(c.bytes, c.pos);
    EXPECT_EQ(static_cast<uint32_t>(d.scalar), static_cast<uint32_t>(c.scalar)) << hex(c.bytes);
    EXPECT_EQ(d.length, c.length) << hex(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << hex(c.bytes);
  }
}

TEST(Utf8, EncodesEachScalarAtTheEdgesOfItsLength) {
  static const struct {
    char32_t scalar;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},           {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},         {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_utf8(out, c.scalar);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<uint32_t>(c.scalar);
    EXPECT_EQ(decode_utf8_at(c.bytes, 0).scalar, c.scalar);
  }
}

TEST(Utf8, DropsOnlyACharacterCutShortAtTheEnd) {
  static const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},
      {"ab\xE2\x82", "ab"},
      {"ab\xE2", "ab"},
      {"ab\xC3", "ab"},
      {"ab\xF0\x9F\x98", "ab"},
      {"x\xC0", "x"},                        // by bit pattern, C0 announces two bytes
      {"ab\x80", "ab\x80"},                  // a stray continuation byte is not a cut
      {"ab\xFF", "ab\xFF"},
      {"\x80\x80", "\x80\x80"},              // nothing but continuation bytes
      {"\xF0\x80\x80\x80\x80", "\xF0\x80\x80\x80\x80"},  // more than four looks no further
  };
  for (const auto& c : cases) EXPECT_EQ(without_cut_last_character(c.in), c.out) << hex(c.in);
  EXPECT_EQ(without_leading_continuation_bytes("\x82\xAC" "x\xE2\x82\xAC"), "x\xE2\x82\xAC");
  EXPECT_EQ(without_leading_continuation_bytes("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(without_leading_continuation_bytes("\x80\xBF"), "");
}

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool listed = std::find(std::begin(white), std::end(white), c) != std::end(white);
    ASSERT_EQ(is_white_space(c), listed) << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_FALSE(is_white_space(0x110000));
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  static const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Name", "Name"},
      {" \t\n\v\f\rName \r\n", "Name"},
      {"\u00A0Name\u00A0", "Name"},                    // no-break space
      {"\u3000Name\u2028", "Name"},                    // ideographic space, line separator
      {"\u2029\u202F\u205FName\u1680\u0085", "Name"},  // paragraph separator, narrow and math spaces, ogham, NEL
      {"\u2000\u200AName", "Name"},
      {"Home  Office", "Home  Office"},
      {"\u200BName\u200B", "\u200BName\u200B"},        // zero-width space is not White_Space
      {"\u180EName", "\u180EName"},                    // nor, since Unicode 6.3, the Mongolian vowel separator
      {"\x1CName\x1F", "\x1CName\x1F"},                // nor the information separators U+001C..001F
      {" \xFF" "bad ", "\xFF" "bad"},                  // bad bytes are kept and stop the trim
      {"x \x80", "x \x80"},
      {" x\xE2\x80", "x\xE2\x80"},                     // a cut U+2000 is not white space
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},      // nor an overlong space
      {"\xE2\x80\xE2\x80\x80", "\xE2\x80"},            // the whole sequence before the end, not its tail
      {" \u00A0\u3000\n", ""},
      // Names users type for accounts, groups and categories.
      {"Checking", "Checking"},
      {"  Savings  ", "Savings"},
      {"\t\r\n Visa \v\f", "Visa"},
      {"\xC2\xA0" "Brokerage" "\xC2\xA0", "Brokerage"},
      {"\xE3\x80\x80" "Joint" "\xE2\x80\x83", "Joint"},  // ideographic space, em space
      {"\xE2\x80\xA8" "Line" "\xE2\x80\xA9", "Line"},
      {"\xC2\x85" "Next" "\xE1\x9A\x80", "Next"},        // NEL, ogham space mark
      {"\xC3\x89pargne ", "\xC3\x89pargne"},
      {" \t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << hex(c.in);
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\u00A0\u2028\u3000\n"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_FALSE(is_blank("\u200B"));
  EXPECT_FALSE(is_blank("\xC2"));
}

TEST(WhiteSpace, TrimsTheAsciiSetItIsGiven) {
  static const struct {
    std::string in;
    std::string set;
    std::string trimmed;
    std::string start_trimmed;
    bool blank;
  } cases[] = {
      {"", std::string(kAsciiSpace), "", "", true},
      {" \t\n\v\f\rx y\r\n", std::string(kAsciiSpace), "x y", "x y\r\n", false},
      {"\v x \f", " \t\r\n", "\v x \f", "\v x \f", false},
      {"\r\n x \t", " \t\r\n", "x", "x \t", false},
      {"\t\t", " \t", "", "", true},
      {"\r\n", " \t", "\r\n", "\r\n", false},
      {"\u00A0x\u00A0", std::string(kAsciiSpace), "\u00A0x\u00A0", "\u00A0x\u00A0", false},  // ASCII only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii(c.in, c.set), c.trimmed) << hex(c.in);
    EXPECT_EQ(trim_ascii_start(c.in, c.set), c.start_trimmed) << hex(c.in);
    EXPECT_EQ(is_ascii_blank(c.in, c.set), c.blank) << hex(c.in);
  }
  EXPECT_EQ(trim_ascii(" \x0B" "a\x0C "), "a");  // the default set is C's isspace
}

TEST(Case, LowerCasesFully) {
  static const struct {
    std::string in;
    std::string lower;
  } cases[] = {
      {"", ""},
      {"ABC xyz 123", "abc xyz 123"},
      {"\u00C9PARGNE", "\u00E9pargne"},
      {"Stra\u00DFe", "stra\u00DFe"},                             // ß stays one letter
      {"\u1E9E", "\u00DF"},                                       // capital sharp s
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u03A3\u039F", "\u03C3\u03BF"},                           // sigma not at the end
      {"\u03C2", "\u03C2"},
      {"\u0130", "i\u0307"},                                      // İ, without Turkish rules
      {"I", "i"},                                                 // not dotless ı
      {"\u0131", "\u0131"},                                       // ı stays
      {"\uFB01", "\uFB01"},                                       // the ligature stays
      {"\U00010400", "\U00010428"},                               // Deseret, beyond the BMP
      {"\xFF" "A", R + "a"},
      {"\xE2\x82" "A", R + "a"},  // one U+FFFD for the cut sequence, unlike sanitize_utf8
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.lower) << hex(c.in);
}

TEST(Case, UpperCasesFully) {
  static const struct {
    std::string in;
    std::string upper;
  } cases[] = {
      {"", ""},
      {"vti brk.b 123", "VTI BRK.B 123"},
      {"stra\u00DFe", "STRASSE"},       // full mapping: ß becomes two letters
      {"\uFB01", "FI"},                 // the ligature too
      {"i\u0131", "II"},                // root rules, not Turkish
      {"\U00010428", "\U00010400"},     // beyond the BMP
      {"\xFF" "a", R + "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.in), c.upper) << hex(c.in);
}

}  // namespace
}  // namespace quillora::platform
