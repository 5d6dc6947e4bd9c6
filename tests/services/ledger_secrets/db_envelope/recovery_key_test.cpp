/*
 * Generated recovery keys are checked for shape and must normalize to themselves without the
 * dashes; typed keys must come back in one canonical form or fail with an exact message. The
 * generator tests sample many keys because each one is random, while the normalizer tests run
 * tables of fixed inputs. The tests share no state.
 */
#include "services/ledger_secrets/db_envelope/recovery_key.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillora::services::db_envelope {
namespace {

std::string strip_dashes(std::string s) {
  std::erase(s, '-');
  return s;
}

TEST(NewRecoveryKey, IsEightGroupsOfFourFromTheAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string key = new_recovery_key();
    // Eight groups of 4 plus 7 dashes make 39 characters, so the dashes fall at indexes 4, 9 and
    // so on up to 34.
    ASSERT_EQ(key.size(), 39u) << key;
    for (size_t j = 0; j < key.size(); ++j) {
      if (j % 5 == 4) {
        EXPECT_EQ(key[j], '-') << key;
      } else {
        EXPECT_NE(kRecoveryKeyAlphabet.find(key[j]), std::string_view::npos) << key;
      }
    }
    auto canonical = normalize_recovery_key(key);
    ASSERT_TRUE(canonical.ok()) << key;
    EXPECT_EQ(*canonical, strip_dashes(key));
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(NewRecoveryKey, UsesEveryAlphabetPosition) {
  // 160 random bits per key: over a few hundred keys every 5-bit value shows up,
  // which a wrong shift or mask (e.g. losing the top bit) would prevent.
  std::set<char> used;
  // 300 keys give 9,600 symbols, so the chance that one of the 32 is missing by luck is
  // negligible.
  for (int i = 0; i < 300; ++i)
    for (char c : new_recovery_key()) used.insert(c);
  used.erase('-');
  EXPECT_EQ(used.size(), 32u);
}

TEST(NormalizeRecoveryKey, AcceptsTheWaysAKeyGetsTyped) {
  const std::string canonical = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  static const char* cases[] = {
      "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
      "0123-4567-89ab-cdef-ghjk-mnpq-rstv-wxyz",
      "0123 4567 89AB CDEF GHJK MNPQ RSTV WXYZ",
      "0123_4567_89AB_CDEF_GHJK_MNPQ_RSTV_WXYZ",
      "0123-4567-89AB-CDEF\nGHJK-MNPQ-RSTV-WXYZ\r\n",
      "\t0123456789ABCDEFGHJKMNPQRSTVWXYZ ",
      "0123\u00A04567\u30008 9AB\u2007CDEF\u202FGHJK\u205FMNPQ\u0085RSTV\u2029WXYZ",
      "O123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
      "o123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ",
  };
  for (const char* typed : cases) {
    auto r = normalize_recovery_key(typed);
    ASSERT_TRUE(r.ok()) << typed << ": " << r.error().display();
    EXPECT_EQ(*r, canonical) << typed;
  }
  EXPECT_EQ(normalize_recovery_key("iIlL0000000000000000000000000000").value(), "11110000000000000000000000000000");
}

TEST(NormalizeRecoveryKey, RefusesWithTheRightSentence) {
  const std::string count = "That doesn't look like a recovery key: it has {} characters, and a recovery key has 32.";
  auto count_msg = [&](int n) {
    std::string s = count;
    s.replace(s.find("{}"), 2, std::to_string(n));
    return s;
  };
  auto char_msg = [](const std::string& c) {
    return "'" + c +
           "' isn't a character a recovery key can contain. A recovery key is 32 letters and digits, usually shown "
           "in groups of 4.";
  };
  // A bad character is reported before the length is judged: "01." is too short and the row ending
  // in "Z." has 33 characters, yet both get the character message. Separators are not counted, so
  // " - - _ " has 0 characters. The character is quoted as typed, 'u' or 'U', and a malformed
  // sequence is quoted as a single U+FFFD even when it spans several bytes.
  static const struct {
    std::string typed;
    std::string expected;
  } cases[] = {
      {"", count_msg(0)},
      {" - - _ ", count_msg(0)},
      {"0123456789ABCDEFGHJKMNPQRSTVWXY", count_msg(31)},
      {"0123456789ABCDEFGHJKMNPQRSTVWXYZ0", count_msg(33)},
      {"0123456789ABCDEFGHJKMNPQRSTVWXYu", char_msg("u")},
      {"U123456789ABCDEFGHJKMNPQRSTVWXYZ", char_msg("U")},
      {"01.", char_msg(".")},
      {"0123456789ABCDEFGHJKMNPQRSTVWXYZ.", char_msg(".")},
      {"0123-\u00e9", char_msg("\u00e9")},
      {"0123\xff", char_msg("\uFFFD")},
      {"0123\xE2\x82", char_msg("\uFFFD")},   // a character cut short
      {"0123\xC3(", char_msg("\uFFFD")},
      {"0123\u200B", char_msg("\u200B")},      // zero-width space is not white space
      {"0123\u180E", char_msg("\u180E")},
      {"0123\xC1\x81", char_msg("\uFFFD")},      // an overlong "A" is not a letter
      {"0123\xC0\xA0", char_msg("\uFFFD")},      // nor an overlong space white space
      {"0123\xED\xA0\x80", char_msg("\uFFFD")},  // a surrogate is quoted as U+FFFD too
  };
  for (const auto& c : cases) {
    auto r = normalize_recovery_key(c.typed);
    ASSERT_FALSE(r.ok()) << c.typed;
    EXPECT_EQ(r.error().kind(), error::ErrorKind::kMessage) << c.typed;
    EXPECT_EQ(r.error().display(), c.expected) << c.typed;
  }
}

}  // namespace
}  // namespace quillora::services::db_envelope
