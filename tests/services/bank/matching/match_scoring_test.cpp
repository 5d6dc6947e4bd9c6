/*
 * Checks the scoring that pairs an imported transaction with ledger entries. Payee, amount and
 * date each give a part from 0 to 1, and the total weighs them 0.5, 0.3 and 0.2. The total sets
 * the tier, and rank_candidates drops weak candidates and sorts the rest, with practically equal
 * amounts ahead of a higher total. The tests go from the single parts to the total and then to the
 * ranking, so the first failing test points to the lowest step that changed.
 */
#include "services/bank/matching/match_scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora::services::matching {
namespace {

// Punctuation is removed without leaving a gap, so "A.B" becomes "AB", while "A - B" keeps one
// space from those around the dash. Only ASCII letters are upper-cased. Unicode white space counts
// as a space, and bytes that are not valid UTF-8 are dropped.
TEST(NormalizePayeeForMatch, KeepsLettersAndNumbersAndFoldsSpaces) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  Joe's Caf\xC3\xA9 #12 ", "JOES CAF\xC3\xA9 12"},  // é kept as is, not upper-cased
      {"TNVK Mktp US*2K4", "TNVK MKTP US2K4"},
      {"ACME  Corp.", "ACME CORP"},
      {"acme corp", "ACME CORP"},
      {"A.B", "AB"},
      {"A - B", "A B"},
      {"x\xC2\xB2", "X\xC2\xB2"},                    // ² is numeric
      {"a\tb\nc\xC2\xA0" "d\xE3\x80\x80" "e", "A B C D E"},  // tab, LF, U+00A0, U+3000
      {"\xE2\x80\x8B", ""},                          // zero width space is no white space: dropped
      {"...!!", ""},
      {"", ""},
      {"a\xFF" "b", "AB"},                           // a bad byte is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_payee_for_match(c.in), c.out) << c.in;
}

// Two payees that normalise to nothing are equal as strings, yet they must score 0, or blank
// payees would earn the largest weight.
TEST(MatchScoring, PayeePartIsZeroForPayeesWithoutLettersOrNumbers) {
  EXPECT_EQ(payee_part("--", "--"), 0.0);
  EXPECT_EQ(payee_part("", ""), 0.0);
  EXPECT_EQ(payee_part("ACME  Corp.", "acme corp"), 1.0);
}

TEST(MatchScoring, AmountPartFollowsItsBounds) {
  const struct {
    double a, b, part;
  } cases[] = {
      {100, 97, 0.544}, {50, 49, 0.744},   {20, 19.5, 0.65},      {100, 95, 0.0},  // r = 0.05 exactly
      {1000, 1000.10, 0.9991977}, {100.00, 100.01, 1.0}, {100, 100.011, 1.0},   // d <= 0.011
      {-12.5, 12.5, 0.0},  {12.5, -12.5, 0.0}, {-100, -97, 0.544},
      {0, 0, 1.0},         {0, -30, 0.0},        {0.004, -0.004, 0.0},  // sign test before m
      {0, 0.004, 1.0},     // m < 0.005
  };
  for (const auto& c : cases) EXPECT_NEAR(amount_part(c.a, c.b), c.part, 1e-6) << c.a << " / " << c.b;
}

// The part 0.9991977 rounds to 0.9992, which still ranks as an equal amount. The rival has the
// higher total but 0.9989 for its amount, just too low for that, so it comes second.
TEST(MatchScoring, ANearlyEqualAmountRoundsToPracticallyEqual) {
  const MatchScore s = score_match_candidate("Acme", "2024-03-01", 1000, {"Acme", "2024-03-01", 1, 1000.10});
  EXPECT_DOUBLE_EQ(s.amount_part, 0.9992);
  EXPECT_TRUE(ranks_before(s, MatchScore{2, 1.0, 1, 0.9989, 1, MatchTier::kAuto}));
}

// Days apart from 0 to 4 give 1, 0.95, 0.85, 0.65 and 0.4, in either direction, and 5 or more give
// 0. A date that does not parse or does not exist, such as 30 February, gives 0 and no error;
// missing leading zeros are accepted.
TEST(MatchScoring, DatePartByDaysApart) {
  const struct {
    std::string a, b;
    double part;
  } cases[] = {
      {"2024-03-01", "2024-03-01", 1.0}, {"2024-03-01", "2024-03-02", 0.95},
      {"2024-03-01", "2024-02-28", 0.85},  // leap year: two days
      {"2024-03-01", "2024-03-04", 0.65}, {"2024-03-05", "2024-03-01", 0.4},
      {"2024-03-01", "2024-03-06", 0.0},  {"2024-03-01", "2023-03-01", 0.0},
      {"2024/03/01", "2024-03-01", 0.0},  {"2024-03-01", "", 0.0},
      {"2024-02-30", "2024-03-01", 0.0},  {"2024-3-1", "2024-03-01", 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(date_part(c.a, c.b), c.part) << c.a << " / " << c.b;
}

// Takes the id first for readable tables; the struct itself starts with payee and date.
LedgerCandidate cand(int64_t id, std::string payee, std::string date, double amount) {
  return LedgerCandidate{std::move(payee), std::move(date), id, amount};
}

TEST(MatchScoring, TotalsRoundAndTierFromTheUnroundedTotal) {
  // The total is 0.5 + 0.3 * 0.544 + 0.2 * 0.85 = 0.8332, below the 0.85 needed for the automatic
  // tier.
  MatchScore s = score_match_candidate("Acme", "2024-03-01", 100, cand(7, "ACME", "2024-03-03", 97));
  EXPECT_EQ(s.ledger_id, 7);
  EXPECT_DOUBLE_EQ(s.score, 0.8332);
  EXPECT_DOUBLE_EQ(s.amount_part, 0.544);
  EXPECT_DOUBLE_EQ(s.date_part, 0.85);
  EXPECT_EQ(s.tier, MatchTier::kSuggest);

  s = score_match_candidate("Acme", "2024-03-01", -42.17, cand(1, "acme", "2024-03-01", -42.17));
  EXPECT_DOUBLE_EQ(s.score, 1.0);
  EXPECT_EQ(s.tier, MatchTier::kAuto);

  // Payee 1, date 0.65 (3 days) and an amount part a shade under 0.22 / 0.3:
  // a total just under 0.85, shown as 0.85 but still a suggestion.
  const double near = 100 * (1 - 0.41203 * 0.05);
  s = score_match_candidate("Acme", "2024-03-01", 100, cand(2, "Acme", "2024-03-04", near));
  // The unrounded total is about 0.849998. If the tier were taken from the rounded 0.85, this
  // candidate would be matched automatically.
  EXPECT_LT((0.5 + 0.3 * amount_part(100, near)) + 0.2 * 0.65, 0.85);
  EXPECT_DOUBLE_EQ(s.score, 0.85);
  EXPECT_EQ(s.tier, MatchTier::kSuggest);
}

// An empty payee and an unreadable date each cost their own part only, which leaves the 0.3 for
// the equal amount.
TEST(MatchScoring, MalformedInputOnlyLowersParts) {
  const MatchScore s = score_match_candidate("", "garbage", 5, cand(3, "...", "2024-01-01", 5));
  EXPECT_EQ(s.payee_part, 0.0);
  EXPECT_EQ(s.date_part, 0.0);
  EXPECT_DOUBLE_EQ(s.score, 0.3);
}

std::vector<int64_t> ids(const std::vector<MatchScore>& scores) {
  std::vector<int64_t> out;
  for (const MatchScore& s : scores) out.push_back(s.ledger_id);
  return out;
}

TEST(RankCandidates, FiltersThenPutsPracticallyEqualAmountsFirst) {
  const std::vector<LedgerCandidate> input = {
      cand(1, "Acme", "2024-03-01", 97),         // near amount, high total (0.8632)
      cand(2, "Zeta Other", "2024-03-02", 100),  // equal amount, low total (0.69): still before 1
      cand(3, "Acme", "2024-03-01", -100),       // opposite sign: out
      cand(4, "Acme", "2024-03-01", 95),         // 5 % apart: out, though payee and date give 0.7
      cand(5, "Acme", "2024-03-02", 100),        // equal amount, 0.99
      cand(6, "Nothing", "2024-03-09", 100),     // 0.3 + payee: under 0.6
  };
  // Candidates 5 and 2 have the equal amount and come first, ordered by total, then 1 with its 3 %
  // gap. A zero amount part excludes a candidate whatever its total, and so does a total under
  // 0.6.
  const auto ranked = rank_candidates("Acme", "2024-03-01", 100, input);
  EXPECT_EQ(ids(ranked), (std::vector<int64_t>{5, 2, 1}));
  EXPECT_EQ(ranked[0].tier, MatchTier::kAuto);
  EXPECT_TRUE(rank_candidates("Acme", "2024-03-01", 100, {}).empty());
}

TEST(RankCandidates, LeavesOutScoresJustUnderTheMinimumAndKeepsTiesInInputOrder) {
  // 29 February and 2 March are both one day from 1 March, so the three totals are all 0.99 and
  // only the input order can decide.
  const std::vector<LedgerCandidate> ties = {
      cand(10, "Acme", "2024-03-02", 100), cand(11, "Acme", "2024-02-29", 100), cand(12, "Acme", "2024-03-02", 100)};
  EXPECT_EQ(ids(rank_candidates("Acme", "2024-03-01", 100, ties)), (std::vector<int64_t>{10, 11, 12}));

  // Payee part 0, amount 1, date 1: 0.5, out.
  EXPECT_TRUE(rank_candidates("Acme", "2024-03-01", 100, {cand(1, "Zz", "2024-03-01", 100)}).empty());
}

// The scores are written by hand to test the comparison alone. 0.9991 counts as an equal amount
// and 0.9989 does not, so a leads b despite its lower total. Against c, a is in the same group
// with the same total, so neither ranks first; sorting needs that to treat them as a tie.
TEST(RankCandidates, RanksOnRoundedValues) {
  MatchScore a{1, 0.9, 1, 0.9991, 1, MatchTier::kAuto};
  MatchScore b{2, 0.95, 1, 0.9989, 1, MatchTier::kAuto};
  EXPECT_TRUE(ranks_before(a, b));
  EXPECT_FALSE(ranks_before(b, a));
  MatchScore c{3, 0.9, 1, 1, 1, MatchTier::kAuto};
  EXPECT_FALSE(ranks_before(a, c));
  EXPECT_FALSE(ranks_before(c, a));
}

}  // namespace
}  // namespace quillora::services::matching
