/*
 * Settles pending imports, either by merging one into an existing ledger row or by turning it into
 * a cleared row of its own. The inner functions work on a connection whose transaction the caller
 * holds; the four entry points at the end open that transaction, then recalculate the account's
 * balance once it has succeeded. Single matches and the account-wide pass share absorb, so both
 * write the rows and learn payee rules alike. The pass reads its imports and candidates up front,
 * and must mirror its own writes in the candidates so that later imports do not see stale rows.
 */
#include "services/bank/matching/accept.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/category_suggestion/category_suggestion.h"
#include "services/bank/matching/match_scoring.h"
#include "services/bank/matching/matching.h"
#include "services/bank/payee_rules/payee_rules.h"
#include "services/bank/payee_rules/rule_pattern.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::matching {
namespace {

using transactions::kPendingImportPredicate;

// The pending condition is part of the lookup, so an import that was already accepted reads as not
// found and cannot be matched a second time.
constexpr std::string_view kImportToMatch =
    "SELECT account_id, bank_transaction_id, payee, amount FROM transactions WHERE id = ?1 "
    "AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";
// Ties the literal to the shared predicate at compile time: if the definition of a pending import
// changes in one place only, the build stops.
static_assert(kImportToMatch.find(kPendingImportPredicate) != std::string_view::npos);

constexpr std::string_view kLedgerRow =
    "SELECT account_id, payee, amount, source, status, bank_transaction_id, transfer_transaction_id, has_splits "
    "FROM transactions WHERE id = ?1";

// Only status, source, amount, bank id and the update time are set, so the ledger row keeps its
// own date, payee and category. COALESCE keeps the row's present bank id when the import brings
// none.
constexpr std::string_view kAbsorb =
    "UPDATE transactions SET status = 'cleared', source = 'matched', amount = ?1, "
    "bank_transaction_id = COALESCE(?2, bank_transaction_id), updated_at = datetime('now') WHERE id = ?3";

constexpr std::string_view kDeleteRow = "DELETE FROM transactions WHERE id = ?1";

constexpr std::string_view kAccountOf = "SELECT account_id FROM transactions WHERE id = ?1";

// The one accept-as-new statement of every path; a row that is no longer a
// pending import is not changed.
constexpr std::string_view kAcceptAsNew =
    "UPDATE transactions SET status = 'cleared', source = 'matched', updated_at = datetime('now') "
    "WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";
static_assert(kAcceptAsNew.find(kPendingImportPredicate) != std::string_view::npos);

constexpr std::string_view kStillPending =
    "SELECT 1 FROM transactions "
    "WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";
static_assert(kStillPending.find(kPendingImportPredicate) != std::string_view::npos);

// The pass works through the rows in this order, so when two imports compete for one ledger row
// the older gets the first choice, and the id settles equal dates the same way on each run.
constexpr std::string_view kAccountPendingImports =
    "SELECT id, account_id, date, payee, amount, bank_transaction_id "
    "FROM transactions "
    "WHERE account_id = ?1 "
    "AND source = 'imported' "
    "AND status = 'uncleared' "
    "AND bank_transaction_id IS NOT NULL "
    "ORDER BY date ASC, id ASC";

constexpr std::string_view kLedgerPayee = "SELECT payee FROM transactions WHERE id = ?1";

// Rows once fed by an earlier connection: matchable again, as the candidate
// queries' LIKE 'legacy:%' (ASCII letters without case) has it.
bool has_prior_feed_prefix(std::string_view bank_id) {
  // "legacy:42" and "LEGACY:42" both qualify, while "legacy" without the colon is too short and
  // does not.
  constexpr std::string_view kPrefix = "legacy:";
  return bank_id.size() >= kPrefix.size() &&
         payee_rules::equals_ignoring_ascii_case(bank_id.substr(0, kPrefix.size()), kPrefix);
}

// What an account-wide pass keeps from match to match: the payee pairs it
// has learned from already (a pair taught once teaches nothing new, and
// asking again costs a rule scan) and the rules' re-run over the account's
// pending imports, whose lookups it keeps between learned rules.
struct PassLearning {
  explicit PassLearning(std::int64_t account_id) : reapply(account_id) {}
  // Holds pairs of imported payee and ledger payee, compared byte for byte, so a pair differing
  // only in case is asked about again.
  std::set<std::pair<std::string, std::string>> taught;
  payee_rules::AccountPendingReapply reapply;
};

// The ledger row takes the import's amount and bank id, the import goes, and
// a rule may be learned from the pair, after which the rules run again over
// the account's pending imports.
Result<void> absorb(db::Connection& conn, std::int64_t imported_id, std::int64_t local_id, double amount,
                    const std::optional<std::string>& bank_id, const std::string& imported_payee,
                    const std::string& local_payee, PassLearning& learning) {
  QTRY(conn.execute(kAbsorb, {amount, bank_id, local_id}));
  QTRY(conn.execute(kDeleteRow, {imported_id}));
  // The pair is noted before the learning is tried, so a pair that yields no rule is not asked
  // about again in this pass either. The two row changes above have been made by then and do not
  // depend on it.
  if (!learning.taught.emplace(imported_payee, local_payee).second) return {};
  // An empty pattern means there is no new rule, and the re-run over the pending imports is
  // skipped.
  if (const auto pattern = QTRY(payee_rules::learn_payee_rule_pattern(conn, imported_payee, local_payee))) {
    learning.reapply.rule_learned(*pattern);
    QTRY(learning.reapply.run(conn));
  }
  return {};
}

// The category step does not check that the row is pending, so callers must have made sure of it.
// The status update does check, and changes nothing for a row that is no longer pending.
Result<void> accept_one_as_new(db::Connection& conn, std::int64_t id) {
  QTRY(category_suggestion::auto_categorize_import(conn, id));
  QTRY(conn.execute(kAcceptAsNew, {id}));
  return {};
}

// Makes every check before the first write, and sets account_out only once they have passed, so
// the caller may read it on success alone.
Result<void> match_checked(db::Connection& conn, std::int64_t imported_id, std::int64_t local_id,
                           std::int64_t& account_out) {
  struct Import {
    std::int64_t account_id;
    std::optional<std::string> bank_id;
    std::string payee;
    double amount;
  };
  const auto import = QTRY(conn.query_optional(kImportToMatch, {imported_id}, [](const db::Row& r) {
    return Import{r.get<std::int64_t>(0), r.get<std::optional<std::string>>(1), r.get<std::string>(2),
                  r.get<double>(3)};
  }));
  if (!import) return AppError::not_found(fmt::format("Imported txn {} not found", imported_id));

  struct Local {
    std::int64_t account_id;
    std::string payee;
    double amount;
    std::string source;
    std::string status;
    std::optional<std::string> bank_id;
    // True when the row has a transfer partner or splits, since its amount then has to agree with
    // other records.
    bool tied;
  };
  const auto local = QTRY(conn.query_optional(kLedgerRow, {local_id}, [](const db::Row& r) {
    return Local{r.get<std::int64_t>(0),
                 r.get<std::string>(1),
                 r.get<double>(2),
                 r.get<std::string>(3),
                 r.get<std::string>(4),
                 r.get<std::optional<std::string>>(5),
                 r.get<std::optional<std::int64_t>>(6).has_value() || r.get<bool>(7)};
  }));
  if (!local) return AppError::not_found(fmt::format("Local txn {} not found", local_id));
  if (local->account_id != import->account_id) {
    return AppError::validation("Cannot match transactions from different accounts");
  }
  // The pending check below would also catch this case, but its text would tell the user to accept
  // or delete the very row being matched.
  if (local_id == imported_id) return AppError::validation("A pending import can't be matched to itself.");
  if (transactions::is_pending_import(local->source, local->status, local->bank_id)) {
    return AppError::validation(fmt::format("Local txn {} is a pending import. Accept or delete it first.", local_id));
  }
  // A row that carries a live bank id is refused, because absorbing would overwrite that id with
  // the import's. An id marked "legacy:" may be replaced.
  if (local->bank_id && !has_prior_feed_prefix(*local->bank_id)) {
    return AppError::validation(fmt::format("Local txn {} is already matched to a bank transaction.", local_id));
  }
  CandidateDetails details;
  // Absorbing replaces the ledger row's amount with the import's, so the tie is judged together
  // with both amounts.
  details.amount_is_tied = local->tied;
  if (!is_auto_match_allowed(details, local->amount, import->amount)) {
    return AppError::validation(
        "This transaction is part of a transfer or has splits, so it can't be matched to a downloaded row.");
  }
  account_out = import->account_id;
  // The learning record starts empty for a single match, so its payee pair is always put to the
  // rule learner.
  PassLearning learning(import->account_id);
  return absorb(conn, imported_id, local_id, import->amount, import->bank_id, import->payee, local->payee, learning);
}

// Queries the candidates afresh on each call, so accept_imports_as_new sees the rows its earlier
// rounds have already changed.
Result<std::vector<MatchScore>> ranked_for(db::Connection& conn, const PendingImportRow& row, CandidateSet& set) {
  set = QTRY(query_candidates_for_import(conn, row.account_id, row.date, row.id));
  return rank_candidates(row.payee, row.date, row.amount, set.candidates);
}

}  // namespace

Result<std::vector<PendingImportRow>> query_account_pending_imports(db::Connection& conn, std::int64_t account_id) {
  return conn.query_map(kAccountPendingImports, {account_id}, [](const db::Row& r) {
    return PendingImportRow{r.get<std::int64_t>(0), r.get<std::int64_t>(1),    r.get<std::string>(2),
                            r.get<std::string>(3),  r.get<double>(4), r.get<std::optional<std::string>>(5)};
  });
}

// A single ranked candidate, however weak, is enough to leave an import for review. Of three
// imports where one has a candidate, two are added and one is left.
Result<AutoMatchSummary> accept_imports_as_new(db::Connection& conn, std::int64_t account_id) {
  AutoMatchSummary summary;
  for (const PendingImportRow& row : QTRY(query_account_pending_imports(conn, account_id))) {
    CandidateSet set;
    if (!QTRY(ranked_for(conn, row, set)).empty()) {
      ++summary.left_for_review;
      continue;
    }
    QTRY(accept_one_as_new(conn, row.id));
    ++summary.added_new;
  }
  return summary;
}

Result<AutoMatchSummary> auto_match_pending_imports(db::Connection& conn, std::int64_t account_id, bool add_new) {
  AutoMatchSummary summary;
  const std::vector<PendingImportRow> rows = QTRY(query_account_pending_imports(conn, account_id));
  // Returning here spares the candidate read when there is nothing to match.
  if (rows.empty()) return summary;
  // One candidate read for the pass instead of one per import; the writes
  // below that change a candidate are replayed on it.
  std::vector<std::string> dates;
  dates.reserve(rows.size());
  for (const PendingImportRow& row : rows) dates.push_back(row.date);
  PassCandidates candidates = QTRY(PassCandidates::read(conn, account_id, dates));
  PassLearning learning(account_id);

  for (const PendingImportRow& row : rows) {
    // The list was read before the loop, and earlier rounds write to the same table, so each row
    // is checked again. A failed check is treated like a row no longer pending: it is skipped and
    // appears in none of the three counts.
    auto still = conn.query_optional(kStillPending, {row.id}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
    if (!still.ok() || !*still) continue;

    const CandidateSet set = QTRY(candidates.for_import(row.date, row.id));
    const std::vector<MatchScore> ranked = rank_candidates(row.payee, row.date, row.amount, set.candidates);
    if (const auto pick = first_auto_candidate(ranked, set, row.amount)) {
      // Read now and not taken from the candidates, because the rule is learned from the payee the
      // ledger row holds at this moment.
      const std::string local_payee = QTRY(conn.query_row(kLedgerPayee, {pick->ledger_id}, [](const db::Row& r) {
        return r.get<std::string>(0);
      }));
      QTRY(absorb(conn, row.id, pick->ledger_id, row.amount, row.bank_transaction_id, row.payee, local_payee,
                  learning));
      // The flag is true when the absorbed row can still be matched: the import had no bank id, so
      // the row kept its own, or it had a "legacy:" one. An ordinary bank id makes it false.
      candidates.absorbed(pick->ledger_id, row.amount,
                          !row.bank_transaction_id || has_prior_feed_prefix(*row.bank_transaction_id));
      // The import's own row is gone from the table, so it must not be offered as a candidate to a
      // later import.
      candidates.deleted(row.id);
      ++summary.matched;
    } else if (ranked.empty() && add_new) {
      // Reached only when nothing ranked at all. An import with candidates of which none qualifies
      // for automatic matching goes to review even when add_new is set.
      QTRY(accept_one_as_new(conn, row.id));
      // A "legacy:" marked import accepted as new is a candidate from now on,
      // with the payee and category the pass may have given it: read again.
      if (row.bank_transaction_id && has_prior_feed_prefix(*row.bank_transaction_id)) {
        // The same dates are used again, so the fresh read covers the imports still to come.
        candidates = QTRY(PassCandidates::read(conn, account_id, dates));
      }
      ++summary.added_new;
    } else {
      ++summary.left_for_review;
    }
  }
  return summary;
}

// The account id leaves the transaction through the captured variable, because the balance is
// recalculated only after the rows are committed.
Result<void> accept_match(const db::Database& db, std::int64_t imported_id, std::int64_t local_id) {
  std::int64_t account_id = 0;
  QTRY(db::with_transaction(db, [&](db::Connection& conn) {
    return match_checked(conn, imported_id, local_id, account_id);
  }));
  QTRY(balance_calculator::recalculate_account(db, account_id));
  logging::info(kLogTarget, "Accepted match imported_id={} local_id={}", imported_id, local_id);
  return {};
}

// Accepting twice is harmless: a row that exists but is no longer pending is left as it is and the
// call still succeeds. Only an id without any row is an error.
Result<void> accept_as_new(const db::Database& db, std::int64_t imported_id) {
  const std::int64_t account_id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const auto account =
        QTRY(conn.query_optional(kAccountOf, {imported_id}, [](const db::Row& r) { return r.get<std::int64_t>(0); }));
    if (!account) return AppError::not_found(fmt::format("Imported txn {} not found", imported_id));
    const auto pending =
        QTRY(conn.query_optional(kStillPending, {imported_id}, [](const db::Row& r) { return r.get<std::int64_t>(0); }));
    if (pending) QTRY(accept_one_as_new(conn, imported_id));
    return *account;
  }));
  QTRY(balance_calculator::recalculate_account(db, account_id));
  logging::info(kLogTarget, "Accepted imported txn as new imported_id={}", imported_id);
  return {};
}

// Matches nothing itself, so the matched count stays 0 and is left out of the log line.
Result<AutoMatchSummary> accept_all_new(const db::Database& db, std::int64_t account_id) {
  const AutoMatchSummary s = QTRY(db::with_transaction(
      db, [&](db::Connection& conn) { return accept_imports_as_new(conn, account_id); }));
  QTRY(balance_calculator::recalculate_account(db, account_id));
  logging::info(kLogTarget, "accept_all_new complete account_id={} added_new={} left_for_review={}", account_id,
                s.added_new, s.left_for_review);
  return s;
}

// Passing false keeps the pass from adding rows: an import without an automatic match is counted
// as left for review, and added_new stays 0.
Result<AutoMatchSummary> accept_all_matches(const db::Database& db, std::int64_t account_id) {
  const AutoMatchSummary s = QTRY(db::with_transaction(
      db, [&](db::Connection& conn) { return auto_match_pending_imports(conn, account_id, false); }));
  QTRY(balance_calculator::recalculate_account(db, account_id));
  logging::info(kLogTarget, "accept_all_matches complete account_id={} matched={} added_new={} left_for_review={}",
                account_id, s.matched, s.added_new, s.left_for_review);
  return s;
}

}  // namespace quillora::services::matching
