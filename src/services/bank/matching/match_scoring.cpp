/*
 * Scores a ledger row against an import in three parts, payee, amount and date, and weighs them
 * into one total that sets the tier. Ranking then drops weak rows and sorts the rest. The one-call
 * path and the piecewise path both end in combine_parts, which is what keeps their results equal.
 */
#include "services/bank/matching/match_scoring.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/calendar.h"
#include "platform/text.h"
#include "services/import/similarity/jaro_winkler.h"

namespace quillora::services::matching {
namespace {

// The weights add up to 1, so the total stays in 0..1. With amount and date both perfect, a payee
// part of 0.7 just reaches the automatic tier (0.35 + 0.5), and an empty payee stops at 0.5, below
// the ranking minimum. With a date part of 0 the total is at most 0.8, so such a row is never
// automatic.
constexpr double kPayeeWeight = 0.5;
constexpr double kAmountWeight = 0.3;
constexpr double kDateWeight = 0.2;
constexpr double kAutoThreshold = 0.85;
constexpr double kRankMinimum = 0.6;
// An amount part this high counts as the same amount when ranking.
constexpr double kPracticallyEqual = 0.999;

double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

}  // namespace

std::string_view tier_name(MatchTier tier) { return tier == MatchTier::kAuto ? "auto" : "suggest"; }

// White space is only remembered, and written when a kept character follows, which leaves no space
// at either end. Dropped characters do not count as space: "Joe's Cafe #12" becomes "JOES CAFE 12"
// and "A-B" becomes "AB". Bytes that do not decode are skipped.
std::string normalize_payee_for_match(std::string_view payee) {
  std::string out;
  out.reserve(payee.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < payee.size();) {
    const platform::DecodedScalar d = platform::decode_utf8_at(payee, pos);
    const char32_t c = d.scalar;
    if (d.valid && is_ascii_alnum(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      out.push_back(static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c));
    } else if (d.valid && (platform::is_alphabetic(c) || platform::is_numeric(c))) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      out.append(payee.substr(pos, d.length));
    } else if (d.valid && platform::is_white_space(c)) {
      pending_space = true;
    }
    pos += d.length;
  }
  return out;
}

double payee_part(std::string_view imported_payee, std::string_view candidate_payee) {
  return normalized_payee_part(normalize_payee_for_match(imported_payee), normalize_payee_for_match(candidate_payee));
}

double normalized_payee_part(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0.0;
  return similarity::jaro_winkler(a, b);
}

// Zero has no sign here, so it is compared with either side by size alone.
double amount_part(double a, double b) {
  if (a != 0.0 && b != 0.0 && ((a < 0) != (b < 0))) return 0.0;
  const double m = std::max(std::fabs(a), std::fabs(b));
  if (m < 0.005) return 1.0;
  const double d = std::fabs(std::fabs(a) - std::fabs(b));
  // One cent apart counts as equal; the extra 0.001 absorbs binary rounding in the subtraction.
  if (d <= 0.011) return 1.0;
  const double r = d / m;
  if (r >= 0.05) return 0.0;
  const double x = r / 0.05;
  // Falls from 1 towards 0 as the difference nears 5% of the larger amount. For 100 and 98, r is
  // 0.02 and x is 0.4, giving 1 - 0.16 - 0.096 = 0.744.
  return (1.0 - 0.4 * x) + (-0.6 * x * x);
}

double date_part(std::string_view imported_date, std::string_view candidate_date) {
  const auto a = platform::parse_ymd(imported_date);
  const auto b = platform::parse_ymd(candidate_date);
  if (!a || !b) return 0.0;
  return date_part_for_days((date::sys_days(*a) - date::sys_days(*b)).count());
}

double date_part_for_days(std::int64_t days) {
  switch (days < 0 ? -days : days) {
    case 0: return 1.0;
    case 1: return 0.95;
    case 2: return 0.85;
    case 3: return 0.65;
    case 4: return 0.4;
    default: return 0.0;
  }
}

MatchScore score_match_candidate(std::string_view imported_payee, std::string_view imported_date,
                                 double imported_amount, const LedgerCandidate& candidate) {
  return combine_parts(candidate.id, payee_part(imported_payee, candidate.payee),
                       amount_part(imported_amount, candidate.amount), date_part(imported_date, candidate.date));
}

MatchScore combine_parts(std::int64_t ledger_id, double p, double a, double d) {
  // may_rank repeats this sum with the same grouping; keep the two alike, or rounding could make
  // them disagree at the minimum.
  const double total = (kPayeeWeight * p + kAmountWeight * a) + kDateWeight * d;
  MatchScore s;
  s.ledger_id = ledger_id;
  s.score = round4(total);
  s.payee_part = round4(p);
  s.amount_part = round4(a);
  s.date_part = round4(d);
  s.tier = total >= kAutoThreshold ? MatchTier::kAuto : MatchTier::kSuggest;
  return s;
}

// The amount test is needed on its own: a perfect payee and date with an amount part of 0 would
// still score 0.7.
bool is_ranked(const MatchScore& s) { return s.amount_part > 0.0 && s.score >= kRankMinimum; }

// With an amount part of 0.2 and a date part of 0 the best total is 0.56, so the payee comparison
// can be skipped.
bool may_rank(double amount_part, double date_part) {
  // The best payee part there is, 1, in the score's own sum: the total only
  // grows with the payee part, and so does its rounded value.
  return round4(amount_part) > 0.0 &&
         round4((kPayeeWeight * 1.0 + kAmountWeight * amount_part) + kDateWeight * date_part) >= kRankMinimum;
}

// An equal amount outranks a higher score, so a row scoring 0.7 with the exact amount precedes one
// scoring 0.9 without it. The tier plays no part, and the first row may therefore be a suggestion
// with an automatic one behind it.
bool ranks_before(const MatchScore& a, const MatchScore& b) {
  const bool a_equal = a.amount_part >= kPracticallyEqual;
  const bool b_equal = b.amount_part >= kPracticallyEqual;
  if (a_equal != b_equal) return a_equal;
  return a.score > b.score;
}

std::vector<MatchScore> rank_candidates(std::string_view imported_payee, std::string_view imported_date,
                                        double imported_amount, const std::vector<LedgerCandidate>& candidates) {
  std::vector<MatchScore> kept;
  for (const LedgerCandidate& c : candidates) {
    MatchScore s = score_match_candidate(imported_payee, imported_date, imported_amount, c);
    if (is_ranked(s)) kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), ranks_before);
  return kept;
}

}  // namespace quillora::services::matching
