#include "services/bank/matching/matching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "platform/calendar.h"
#include "services/bank/category_suggestion/category_suggestion.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::matching {
namespace {

using transactions::kPendingImportPredicate;

constexpr std::string_view kPendingRows =
    "SELECT id, account_id, date, payee, memo, amount, bank_transaction_id, category_id\n"
    "                 FROM transactions\n"
    "                 WHERE account_id = ?1\n"
    "                   AND source = 'imported'\n"
    "                   AND status = 'uncleared'\n"
    "                   AND bank_transaction_id IS NOT NULL\n"
    "                 ORDER BY date DESC, id DESC";

// The texts of Parts joined at compile time: the candidate queries are built
// from shared parts, so their windows and filters cannot drift apart.
template <const std::string_view&... Parts>
constexpr auto kJoinedChars = [] {
  std::array<char, (Parts.size() + ...)> out{};
  std::size_t at = 0;
  for (std::string_view part : {Parts...}) {
    for (char c : part) out[at++] = c;
  }
  return out;
}();

template <const std::string_view&... Parts>
constexpr std::string_view kJoined{kJoinedChars<Parts...>.data(), kJoinedChars<Parts...>.size()};

constexpr std::string_view kCandidateColumns =
    "SELECT t.id, t.payee, t.amount, t.date, t.check_number, t.category_id, c.name AS category_name";

// The batch candidate queries also read whether a row's amount is tied to
// other rows (transfer_transaction_id, has_splits), for invariant (3).
constexpr std::string_view kTieColumns =
    ",\n"
    "                t.transfer_transaction_id, t.has_splits";

constexpr std::string_view kCandidateWindow =
    "\n"
    "         FROM transactions t\n"
    "         LEFT JOIN categories c ON t.category_id = c.id\n"
    "         WHERE t.account_id = ?1\n"
    "           AND t.date >= ?2 AND t.date <= ?3";

constexpr std::string_view kOtherThanImport =
    "\n"
    "           AND t.id <> ?4";

// Pending imports are never candidates; rows already matched to a bank
// transaction are skipped, but prior-feed (legacy-marked) ids are matchable
// again.
constexpr std::string_view kCandidateFilter =
    "\n"
    "           AND NOT (t.source = 'imported' AND t.status = 'uncleared'\n"
    "                    AND t.bank_transaction_id IS NOT NULL)\n"
    "           AND (t.bank_transaction_id IS NULL\n"
    "                OR t.bank_transaction_id LIKE 'legacy:%')";

// The order the date index yields each import's window in.
constexpr std::string_view kDateOrder =
    "\n"
    "         ORDER BY t.date ASC, t.id ASC";

constexpr std::string_view kNewestFirst =
    "\n"
    "         ORDER BY t.date DESC, t.id DESC";

constexpr std::string_view kSetWindow =
    kJoined<kCandidateColumns, kTieColumns, kCandidateWindow, kCandidateFilter>;

constexpr std::string_view kPassWindow =
    kJoined<kCandidateColumns, kTieColumns, kCandidateWindow, kCandidateFilter, kDateOrder>;

constexpr std::string_view kImportWindow =
    kJoined<kCandidateColumns, kTieColumns, kCandidateWindow, kOtherThanImport, kCandidateFilter>;

// A pending import is the whole predicate, the bank id included: a
// file-imported register row (no bank id) is never reviewed.
constexpr std::string_view kManualLookup =
    "SELECT account_id, date, payee, amount FROM transactions\n"
    "                     WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";
static_assert(kManualLookup.find(kPendingImportPredicate) != std::string_view::npos);

constexpr std::string_view kManualWindow =
    kJoined<kCandidateColumns, kCandidateWindow, kOtherThanImport, kCandidateFilter, kNewestFirst>;

constexpr std::string_view kCounts =
    "SELECT account_id, COUNT(*)\n"
    "         FROM transactions\n"
    "         WHERE source = 'imported'\n"
    "           AND status = 'uncleared'\n"
    "           AND bank_transaction_id IS NOT NULL\n"
    "         GROUP BY account_id";

// Where an import whose stored date does not read is centred.
constexpr date::year_month_day kFallbackCentre{date::year{2000}, date::month{1}, date::day{1}};

// Amounts closer than this are the same amount for the tied-row rule.
constexpr double kSameAmount = 0.005;

std::string shifted(date::year_month_day d, int days) {
  return platform::format_ymd(date::year_month_day{date::sys_days(d) + date::days{days}});
}

struct CandidateRow {
  LedgerCandidate candidate;
  CandidateDetails details;
};

CandidateRow read_candidate(const db::Row& r, bool with_ties) {
  CandidateRow out;
  out.candidate.id = r.get<std::int64_t>(0);
  out.candidate.payee = r.get<std::string>(1);
  out.candidate.amount = r.get<double>(2);
  out.candidate.date = r.get<std::string>(3);
  out.details.check_number = r.get<std::optional<std::string>>(4);
  out.details.category_id = r.get<std::optional<std::int64_t>>(5);
  out.details.category_name = r.get<std::optional<std::string>>(6);
  if (with_ties) {
    out.details.amount_is_tied = r.get<std::optional<std::int64_t>>(7).has_value() || r.get<bool>(8);
  }
  return out;
}

Result<CandidateSet> read_candidate_set(db::Connection& conn, std::string_view sql, const db::Params& params) {
  auto rows = QTRY(conn.query_map(sql, params, [](const db::Row& r) { return read_candidate(r, true); }));
  CandidateSet set;
  set.candidates.reserve(rows.size());
  for (CandidateRow& row : rows) {
    set.details.emplace(row.candidate.id, std::move(row.details));
    set.candidates.push_back(std::move(row.candidate));
  }
  return set;
}

MatchCandidate to_candidate(const MatchScore& score, const LedgerCandidate& row, const CandidateDetails* details) {
  MatchCandidate c;
  c.local_id = row.id;
  c.local_date = row.date;
  c.local_payee = row.payee;
  c.local_amount = row.amount;
  if (details) {
    c.local_check_number = details->check_number;
    c.local_category_name = details->category_name;
  }
  c.score = score.score;
  c.tier = std::string(tier_name(score.tier));
  return c;
}

// A pending row as the list shows it, before its candidates and category.
PendingImport read_pending_import(const db::Row& r) {
  PendingImport p;
  p.imported_id = r.get<std::int64_t>(0);
  p.account_id = r.get<std::int64_t>(1);
  p.date = r.get<std::string>(2);
  p.payee = r.get<std::string>(3);
  p.memo = r.get<std::optional<std::string>>(4);
  p.amount = r.get<double>(5);
  p.bank_transaction_id = r.get<std::optional<std::string>>(6);
  p.category_id = r.get<std::optional<std::int64_t>>(7);
  return p;
}

// Each payee of a review list normalised once and each pair of normal forms
// compared once: the list scores thousands of imports against the same few
// hundred ledger payees. The imports are scored one payee form at a time, so
// the pairs worked out are one row by candidate form, reused for the next
// form, rather than a table that grows with every pair.
class PayeeParts {
 public:
  std::size_t id_of(const std::string& payee) {
    auto [it, fresh] = by_text_.try_emplace(payee, 0);
    if (fresh) {
      auto [form, added] = by_form_.try_emplace(normalize_payee_for_match(payee), forms_.size());
      if (added) forms_.push_back(&form->first);
      it->second = form->second;
    }
    return it->second;
  }

  // The imported form whose pairs part() gives from here on.
  void start(std::size_t imported) {
    imported_ = imported;
    ++round_;
    if (round_of_.size() < forms_.size()) {
      round_of_.resize(forms_.size(), 0);
      parts_.resize(forms_.size(), 0.0);
    }
  }

  // payee_part of the started imported form and `candidate`, a form id_of
  // gave before start().
  double part(std::size_t candidate) {
    if (round_of_[candidate] != round_) {
      parts_[candidate] = normalized_payee_part(*forms_[imported_], *forms_[candidate]);
      round_of_[candidate] = round_;
    }
    return parts_[candidate];
  }

 private:
  std::unordered_map<std::string, std::size_t> by_text_;
  std::unordered_map<std::string, std::size_t> by_form_;
  std::vector<const std::string*> forms_;  // into by_form_, whose keys never move
  std::size_t imported_ = 0;
  std::size_t round_ = 0;
  std::vector<std::size_t> round_of_;  // by candidate form: the round its part is of
  std::vector<double> parts_;
};

const CandidateDetails* find_details(const CandidateSet& set, std::int64_t id) {
  auto it = set.details.find(id);
  return it == set.details.end() ? nullptr : &it->second;
}

// The set's candidates by date, for cutting each import's window: dates are
// read, payees named and details found once, and a window is a binary search
// plus its own rows.
class WindowIndex {
 public:
  WindowIndex(const CandidateSet& set, PayeeParts& payees) : candidates_(set.candidates) {
    const std::vector<LedgerCandidate>& candidates = set.candidates;
    by_day_.reserve(candidates.size());
    payee_ids_.reserve(candidates.size());
    details_.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      payee_ids_.push_back(payees.id_of(candidates[i].payee));
      details_.push_back(find_details(set, candidates[i].id));
      if (auto d = platform::parse_ymd(candidates[i].date)) by_day_.push_back({date::sys_days(*d), i});
    }
    std::stable_sort(by_day_.begin(), by_day_.end(),
                     [](const Entry& a, const Entry& b) { return a.day < b.day; });
  }

  struct Member {
    std::size_t index;  // into the set's candidates
    date::sys_days day;
  };

  // The candidates dated lo..hi (inclusive), other than `exclude_id`, in the
  // set's own order, into `picked` (emptied first).
  void window(date::sys_days lo, date::sys_days hi, std::int64_t exclude_id, std::vector<Member>& picked) const {
    auto first = std::lower_bound(by_day_.begin(), by_day_.end(), lo,
                                  [](const Entry& e, date::sys_days d) { return e.day < d; });
    auto last = std::upper_bound(by_day_.begin(), by_day_.end(), hi,
                                 [](date::sys_days d, const Entry& e) { return d < e.day; });
    picked.clear();
    for (auto it = first; it != last; ++it) {
      if (candidates_[it->index].id != exclude_id) picked.push_back({it->index, it->day});
    }
    // The set is read along the date index, so a window mostly comes in
    // the set's order already.
    const auto by_index = [](const Member& a, const Member& b) { return a.index < b.index; };
    if (!std::is_sorted(picked.begin(), picked.end(), by_index)) std::sort(picked.begin(), picked.end(), by_index);
  }

  std::size_t payee_id(std::size_t index) const { return payee_ids_[index]; }
  const CandidateDetails* details(std::size_t index) const { return details_[index]; }

 private:
  struct Entry {
    date::sys_days day;
    std::size_t index;
  };
  const std::vector<LedgerCandidate>& candidates_;
  std::vector<Entry> by_day_;
  std::vector<std::size_t> payee_ids_;
  std::vector<const CandidateDetails*> details_;  // into the set's details
};

const LedgerCandidate* find_candidate(const std::vector<LedgerCandidate>& list, std::int64_t id) {
  for (const LedgerCandidate& c : list) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

struct Ranked {
  MatchScore score;
  std::size_t index;  // into the set's candidates
};

// Room the imports of one list reuse in turn.
struct Scratch {
  std::vector<WindowIndex::Member> window;
  std::vector<Ranked> ranked;
};

// The import's ranked candidates, auto match and category, filled in place,
// scored as rank_candidates scores them from the payee forms and days the
// index read once. `payees` was started on the import's payee form.
void rank_pending_import(PendingImport& import, const CandidateSet& set, const WindowIndex& index,
                         PayeeParts& payees, const std::map<std::string, std::optional<std::int64_t>>& inferred,
                         Scratch& scratch) {
  const std::optional<date::year_month_day> day = platform::parse_ymd(import.date);
  const date::sys_days centre{day.value_or(kFallbackCentre)};
  std::vector<Ranked>& ranked = scratch.ranked;
  ranked.clear();
  index.window(centre - date::days{kCandidateWindowDays}, centre + date::days{kCandidateWindowDays},
               import.imported_id, scratch.window);
  for (const WindowIndex::Member& m : scratch.window) {
    const LedgerCandidate& c = set.candidates[m.index];
    const double amount = amount_part(import.amount, c.amount);
    if (amount == 0.0) continue;  // never ranked: the common case, spared the rounding
    const double date_score = day ? date_part_for_days((centre - m.day).count()) : 0.0;
    if (!may_rank(amount, date_score)) continue;
    MatchScore s = combine_parts(c.id, payees.part(index.payee_id(m.index)), amount, date_score);
    if (is_ranked(s)) ranked.push_back({s, m.index});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return ranks_before(a.score, b.score); });

  import.all_candidates.reserve(ranked.size());
  std::optional<std::size_t> auto_pick;
  for (const Ranked& r : ranked) {
    const LedgerCandidate& c = set.candidates[r.index];
    const CandidateDetails* details = index.details(r.index);
    if (!auto_pick && r.score.tier == MatchTier::kAuto &&
        (!details || is_auto_match_allowed(*details, c.amount, import.amount))) {
      auto_pick = import.all_candidates.size();
    }
    import.all_candidates.push_back(to_candidate(r.score, c, details));
  }

  // Its own category, else the top candidate's, else the payee's history.
  if (!import.category_id && !ranked.empty()) {
    if (const CandidateDetails* top = index.details(ranked.front().index)) import.category_id = top->category_id;
  }
  if (!import.category_id) {
    if (auto it = inferred.find(import.payee); it != inferred.end()) import.category_id = it->second;
  }
  if (auto_pick) import.auto_match = import.all_candidates[*auto_pick];
}

}  // namespace

bool is_auto_match_allowed(const CandidateDetails& details, double candidate_amount, double imported_amount) {
  return !details.amount_is_tied || std::fabs(candidate_amount - imported_amount) <= kSameAmount;
}

std::optional<MatchScore> first_auto_candidate(const std::vector<MatchScore>& ranked, const CandidateSet& set,
                                               double imported_amount) {
  for (const MatchScore& s : ranked) {
    if (s.tier != MatchTier::kAuto) continue;
    const CandidateDetails* details = find_details(set, s.ledger_id);
    const LedgerCandidate* c = find_candidate(set.candidates, s.ledger_id);
    if (details && c && !is_auto_match_allowed(*details, c->amount, imported_amount)) continue;
    return s;
  }
  return std::nullopt;
}

Result<CandidateSet> query_match_candidates(db::Connection& conn, std::int64_t account_id,
                                            const std::vector<PendingImport>& imports) {
  std::optional<date::sys_days> earliest;
  std::optional<date::sys_days> latest;
  for (const PendingImport& import : imports) {
    const auto d = platform::parse_ymd(import.date);
    if (!d) continue;
    const date::sys_days day{*d};
    if (!earliest || day < *earliest) earliest = day;
    if (!latest || day > *latest) latest = day;
  }
  if (!earliest) return CandidateSet{};
  return read_candidate_set(conn, kSetWindow,
                            {account_id, shifted(date::year_month_day{*earliest}, -kCandidateWindowDays),
                             shifted(date::year_month_day{*latest}, kCandidateWindowDays)});
}

Result<CandidateSet> query_candidates_for_import(db::Connection& conn, std::int64_t account_id,
                                                 std::string_view date_text, std::int64_t exclude_id) {
  const auto d = platform::parse_ymd(date_text);
  if (!d) return AppError::parse(fmt::format("Bad imported date {}: {}", date_text, "input is not a valid date"));
  return read_candidate_set(conn, kImportWindow,
                            {account_id, shifted(*d, -kCandidateWindowDays), shifted(*d, kCandidateWindowDays),
                             exclude_id});
}

Result<PassCandidates> PassCandidates::read(db::Connection& conn, std::int64_t account_id,
                                            const std::vector<std::string>& dates) {
  std::optional<date::sys_days> earliest;
  std::optional<date::sys_days> latest;
  for (const std::string& text : dates) {
    const auto d = platform::parse_ymd(text);
    if (!d) continue;
    const date::sys_days day{*d};
    if (!earliest || day < *earliest) earliest = day;
    if (!latest || day > *latest) latest = day;
  }
  PassCandidates out;
  if (!earliest) return out;
  out.rows_ = QTRY(conn.query_map(
      kPassWindow,
      {account_id, shifted(date::year_month_day{*earliest}, -kCandidateWindowDays),
       shifted(date::year_month_day{*latest}, kCandidateWindowDays)},
      [](const db::Row& r) {
        CandidateRow c = read_candidate(r, true);
        return Row{std::move(c.candidate), std::move(c.details), r.get<std::optional<std::int64_t>>(7),
                   r.get<bool>(8), true};
      }));
  return out;
}

Result<CandidateSet> PassCandidates::for_import(std::string_view date_text, std::int64_t exclude_id) const {
  const auto d = platform::parse_ymd(date_text);
  if (!d) return AppError::parse(fmt::format("Bad imported date {}: {}", date_text, "input is not a valid date"));
  // The same bounds as the per-import query, compared as the engine compares
  // text.
  const std::string lo = shifted(*d, -kCandidateWindowDays);
  const std::string hi = shifted(*d, kCandidateWindowDays);
  auto first = std::lower_bound(rows_.begin(), rows_.end(), lo,
                                [](const Row& row, const std::string& bound) { return row.candidate.date < bound; });
  CandidateSet set;
  for (auto it = first; it != rows_.end() && it->candidate.date <= hi; ++it) {
    if (!it->live || it->candidate.id == exclude_id) continue;
    set.candidates.push_back(it->candidate);
    set.details.emplace(it->candidate.id, it->details);
  }
  return set;
}

void PassCandidates::absorbed(std::int64_t ledger_id, double amount, bool stays_candidate) {
  for (Row& row : rows_) {
    if (row.candidate.id != ledger_id) continue;
    row.candidate.amount = amount;
    if (!stays_candidate) row.live = false;
  }
}

void PassCandidates::deleted(std::int64_t id) {
  for (Row& row : rows_) {
    if (row.candidate.id == id) row.live = false;
    if (row.transfer_id == id) {
      row.transfer_id.reset();
      row.details.amount_is_tied = row.has_splits;
    }
  }
}

Result<std::vector<PendingImport>> query_pending_imports(db::Connection& conn, std::int64_t account_id) {
  std::vector<PendingImport> out = QTRY(conn.query_map(kPendingRows, {account_id}, read_pending_import));
  if (out.empty()) return out;
  const CandidateSet set = QTRY(query_match_candidates(conn, account_id, out));

  std::vector<std::string> uncategorised;
  for (const PendingImport& import : out) {
    if (!import.category_id) uncategorised.push_back(import.payee);
  }
  const auto inferred = category_suggestion::infer_category(conn, uncategorised);

  PayeeParts payees;
  const WindowIndex index(set, payees);
  // Ranked by payee form, each import in its own place in the list.
  std::vector<std::pair<std::size_t, std::size_t>> by_form;  // (form, place)
  by_form.reserve(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) by_form.emplace_back(payees.id_of(out[k].payee), k);
  std::sort(by_form.begin(), by_form.end());
  Scratch scratch;
  for (std::size_t i = 0; i < by_form.size(); ++i) {
    const auto [form, place] = by_form[i];
    if (i == 0 || form != by_form[i - 1].first) payees.start(form);
    rank_pending_import(out[place], set, index, payees, inferred, scratch);
  }
  return out;
}

Result<std::vector<PendingImportCount>> query_pending_import_counts(db::Connection& conn) {
  return conn.query_map(kCounts, {}, [](const db::Row& r) {
    return PendingImportCount{r.get<std::int64_t>(0), r.get<std::int64_t>(1)};
  });
}

Result<std::vector<MatchCandidate>> query_manual_match_candidates(db::Connection& conn, std::int64_t imported_id) {
  struct Import {
    std::int64_t account_id;
    std::string date;
    std::string payee;
    double amount;
  };
  const auto import = QTRY(conn.query_optional(kManualLookup, {imported_id}, [](const db::Row& r) {
    return Import{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3)};
  }));
  if (!import) return AppError::not_found(fmt::format("Pending imported txn {} not found", imported_id));
  const auto d = platform::parse_ymd(import->date);
  if (!d) return AppError::parse(fmt::format("Bad imported date {}: {}", import->date, "input is not a valid date"));

  const auto rows = QTRY(conn.query_map(
      kManualWindow, {import->account_id, shifted(*d, -kManualWindowDays), shifted(*d, kManualWindowDays), imported_id},
      [](const db::Row& r) { return read_candidate(r, false); }));
  std::vector<MatchScore> scores;
  scores.reserve(rows.size());
  for (const CandidateRow& row : rows) {
    scores.push_back(score_match_candidate(import->payee, import->date, import->amount, row.candidate));
  }
  // Scores keep the rows' order, so a score's position names its row.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ranks_before(scores[a], scores[b]); });
  std::vector<MatchCandidate> out;
  out.reserve(rows.size());
  for (std::size_t i : order) out.push_back(to_candidate(scores[i], rows[i].candidate, &rows[i].details));
  return out;
}

Result<std::vector<PendingImport>> list_pending_imports(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_pending_imports(conn, account_id); });
}

Result<std::vector<PendingImportCount>> list_pending_import_counts(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) { return query_pending_import_counts(conn); });
}

Result<std::vector<MatchCandidate>> list_manual_match_candidates(const db::Database& db, std::int64_t imported_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_manual_match_candidates(conn, imported_id); });
}

}  // namespace quillora::services::matching
