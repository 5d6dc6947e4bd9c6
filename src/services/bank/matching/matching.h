// The pending-import review: downloaded bank rows that wait until the user
// matches them to a ledger row, accepts them as new or deletes them, each
// shown with the ledger rows that may be the same money movement.
//
// A pending import is a row of `transactions` with source 'imported', status
// 'uncleared' and a bank id (kPendingImportPredicate). A ledger candidate is
// a row of the same account that is not a pending import and whose bank id
// is NULL or begins "legacy:" (a prior feed's id): a row already matched to a
// bank row is not offered again.
//
// Invariants the review keeps:
//  (1) the lists only read, each on one reader connection for the whole call;
//  (2) list_pending_imports runs a fixed number of queries however many
//      imports there are: the per-import windows are cut in memory;
//  (3) a ledger row that is one side of a transfer or has splits is never an
//      automatic match when its amount differs from the import's: matching
//      writes the bank's amount onto it, and the other side or the split
//      lines would no longer add up (is_auto_match_allowed).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.h"
#include "services/bank/matching/match_scoring.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::matching {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::matching";

// Days either side of an import's date that hold its candidates: the review
// list and the account-wide passes, and the manual pick.
inline constexpr int kCandidateWindowDays = 5;
inline constexpr int kManualWindowDays = 14;

struct PendingImportCount {
  static constexpr const char* kRecordName = "PendingImportCount";
  std::int64_t account_id = 0;
  std::int64_t count = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("count", count);
  }
};

// One proposed ledger row.
struct MatchCandidate {
  static constexpr const char* kRecordName = "MatchCandidate";
  std::int64_t local_id = 0;
  std::string local_date;
  std::string local_payee;
  double local_amount = 0;
  std::optional<std::string> local_check_number;
  std::optional<std::string> local_category_name;
  double score = 0;    // rounded to 4 places
  std::string tier;    // "auto" or "suggest"
  template <class V> void fields(V& v) {
    v.required("localId", local_id);
    v.required("localDate", local_date);
    v.required("localPayee", local_payee);
    v.required("localAmount", local_amount);
    v.required("localCheckNumber", local_check_number);
    v.required("localCategoryName", local_category_name);
    v.required("score", score);
    v.required("tier", tier);
  }
};

// One pending import with its proposals.
struct PendingImport {
  static constexpr const char* kRecordName = "PendingImport";
  std::int64_t imported_id = 0;
  std::int64_t account_id = 0;
  std::string date;
  std::string payee;
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> bank_transaction_id;
  // Its own category, else the top candidate's, else the payee's most used.
  std::optional<std::int64_t> category_id;
  // The first candidate of tier auto that may be matched automatically.
  std::optional<MatchCandidate> auto_match;
  std::vector<MatchCandidate> all_candidates;  // rank order
  template <class V> void fields(V& v) {
    v.required("importedId", imported_id);
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("bankTransactionId", bank_transaction_id);
    v.required("categoryId", category_id);
    v.required("autoMatch", auto_match);
    v.required("allCandidates", all_candidates);
  }
};

// What the review shows of a candidate besides its scoring fields.
struct CandidateDetails {
  std::optional<std::string> check_number;
  std::optional<std::string> category_name;
  std::optional<std::int64_t> category_id;
  // One side of a transfer (it or a leg mirror points at another row) or a
  // split parent: its amount is tied to other rows.
  bool amount_is_tied = false;
};

// Ledger candidates in query order, and their details by id.
struct CandidateSet {
  std::vector<LedgerCandidate> candidates;
  std::map<std::int64_t, CandidateDetails> details;
};

// ---- Commands ----

// The account's pending imports, newest first (date, then id, descending),
// each with its ranked candidates. Never fails on a stored date that does not
// read: such an import is centred on 2000-01-01 and scores date part 0.
Result<std::vector<PendingImport>> list_pending_imports(const db::Database& db, std::int64_t account_id);

// One entry per account with pending imports, in the order the query yields
// them; accounts without any are absent.
Result<std::vector<PendingImportCount>> list_pending_import_counts(const db::Database& db);

// The ledger candidates within 14 days either side of the pending import,
// scored and sorted by the ranking's order but not filtered (opposite signs
// and zero scores are listed). Not found "Pending imported txn {id} not found"
// when the id is not a pending import; Parse "Bad imported date {date}: {why}"
// when its stored date does not read.
Result<std::vector<MatchCandidate>> list_manual_match_candidates(const db::Database& db, std::int64_t imported_id);

// ---- Pieces the accept paths and the sync appliers share ----

// The pending-import review lists on `conn`.
Result<std::vector<PendingImport>> query_pending_imports(db::Connection& conn, std::int64_t account_id);
Result<std::vector<PendingImportCount>> query_pending_import_counts(db::Connection& conn);
Result<std::vector<MatchCandidate>> query_manual_match_candidates(db::Connection& conn, std::int64_t imported_id);

// The candidates of a whole set of pending imports: one query over the
// earliest date - 5 days to the latest + 5; imports whose date does not read
// are left out of the span (and none reads: an empty set, no query).
Result<CandidateSet> query_match_candidates(db::Connection& conn, std::int64_t account_id,
                                            const std::vector<PendingImport>& imports);

// The candidates within 5 days either side of `date`, other than `exclude_id`.
// Parse "Bad imported date {date}: {why}" when the date does not read.
Result<CandidateSet> query_candidates_for_import(db::Connection& conn, std::int64_t account_id,
                                                 std::string_view date, std::int64_t exclude_id);

// The candidates of an account-wide pass: one query over the span of all the
// imports' windows, each import's window then cut from it in memory. The pass
// reports its writes that change a candidate, so every cut holds the rows, in
// the order, that query_candidates_for_import would read at that moment.
class PassCandidates {
 public:
  // `dates` are the imports' stored dates; those that do not read are left
  // out of the span.
  static Result<PassCandidates> read(db::Connection& conn, std::int64_t account_id,
                                     const std::vector<std::string>& dates);

  // As query_candidates_for_import(conn, account, date, exclude_id).
  Result<CandidateSet> for_import(std::string_view date, std::int64_t exclude_id) const;

  // Ledger row `ledger_id` took an import's amount and bank id; it stays a
  // candidate only when that id is "legacy:" marked.
  void absorbed(std::int64_t ledger_id, double amount, bool stays_candidate);
  // Row `id` was deleted: links to it are cleared, as the schema's ON DELETE
  // SET NULL does.
  void deleted(std::int64_t id);

  struct Row {
    LedgerCandidate candidate;
    CandidateDetails details;
    std::optional<std::int64_t> transfer_id;
    bool has_splits = false;
    bool live = true;
  };

 private:
  std::vector<Row> rows_;  // by date text, then id: the date index's order
};

// Whether the automatic pass (and the review's autoMatch) may take this
// candidate for an import of `imported_amount`: not when its amount is tied
// to other rows and differs from the import's by more than 0.005.
bool is_auto_match_allowed(const CandidateDetails& details, double candidate_amount, double imported_amount);

// The first ranked candidate of tier auto that is_auto_match_allowed, as the
// automatic pass and the review's autoMatch take it; absent when none.
std::optional<MatchScore> first_auto_candidate(const std::vector<MatchScore>& ranked, const CandidateSet& set,
                                               double imported_amount);

}  // namespace quillora::services::matching
