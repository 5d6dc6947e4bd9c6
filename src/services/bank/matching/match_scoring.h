// How well a ledger row fits a pending import: a payee normal form, a score
// that weighs payee, amount and date into one number with a tier, and the
// ranking that turns ledger rows into an ordered candidate list. The review
// lists, the automatic matching pass and the bulk accept all call these, so a
// candidate scores and ranks the same wherever it is shown or acted on.
//
// Everything here is pure: no database, no shared state; any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::matching {

enum class MatchTier { kAuto, kSuggest };

// "auto" or "suggest", the candidate's "tier" on the wire.
std::string_view tier_name(MatchTier tier);

// One ledger row scored against an import. score and the three parts are
// rounded to 4 places (halves away from zero); the tier comes from the
// unrounded total, so 0.84996 shows as 0.85 with tier suggest.
struct MatchScore {
  int64_t ledger_id = 0;
  double score = 0;
  double payee_part = 0;
  double amount_part = 0;
  double date_part = 0;
  MatchTier tier = MatchTier::kSuggest;
};

// A ledger row as the scorer sees it.
struct LedgerCandidate {
  std::string payee;
  std::string date;  // "%Y-%m-%d"
  int64_t id = 0;
  double amount = 0;
};

// The payee as matching compares it: ASCII letters upper-cased, other Unicode
// letters and numbers kept as they are, white space runs as one space,
// everything else dropped; no leading or trailing space. May be empty.
std::string normalize_payee_for_match(std::string_view payee);

// The parts, each in 0..1. A payee that normalises to nothing gives 0; amounts
// of opposite sign give 0; a date that does not read gives 0.
double payee_part(std::string_view imported_payee, std::string_view candidate_payee);
double amount_part(double imported_amount, double candidate_amount);
double date_part(std::string_view imported_date, std::string_view candidate_date);

// Never fails: malformed input only lowers a part to 0.
MatchScore score_match_candidate(std::string_view imported_payee, std::string_view imported_date,
                                 double imported_amount, const LedgerCandidate& candidate);

// The ranking's order on rounded values: an amount part of at least 0.999
// first, then the higher score. Equal keys are "not before" either way.
bool ranks_before(const MatchScore& a, const MatchScore& b);

// The candidates with a rounded amount part above 0 and a rounded score of at
// least 0.6, stably sorted by ranks_before: ties keep the input order.
std::vector<MatchScore> rank_candidates(std::string_view imported_payee, std::string_view imported_date,
                                        double imported_amount, const std::vector<LedgerCandidate>& candidates);

// ---- Pieces for callers that score many pairs ----
// A list that scores every import against many rows normalises each payee and
// reads each date once, then weighs the parts with these; the result is the
// one score_match_candidate gives for the same texts.

// payee_part of two payees already through normalize_payee_for_match.
double normalized_payee_part(std::string_view imported_normalized, std::string_view candidate_normalized);

// date_part of two dates that read, `days_apart` days from each other.
double date_part_for_days(std::int64_t days_apart);

// The score of the three parts, rounded and tiered as score_match_candidate's.
MatchScore combine_parts(std::int64_t ledger_id, double payee, double amount, double date);

// Whether rank_candidates keeps a score.
bool is_ranked(const MatchScore& score);

// False when a candidate with these amount and date parts is left out of the
// ranking whatever its payee: its payee part need not be worked out.
bool may_rank(double amount_part, double date_part);

}  // namespace quillora::services::matching
