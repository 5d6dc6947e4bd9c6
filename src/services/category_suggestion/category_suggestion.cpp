/*
 * Picks a category for a payee from the categories that payee's other transactions carry, by count
 * and then by latest date. One function answers for a list of payees and writes nothing; the other
 * fills in a single transaction that has no category yet. Both run on the caller's connection and
 * treat a failed lookup as no suggestion, so only a failed update comes back as an error.
 */
#include "services/category_suggestion/category_suggestion.h"

#include <set>

#include "db/connection.h"
#include "logging/log.h"
#include "platform/text.h"

namespace quillora::services::category_suggestion {
namespace {

constexpr std::string_view kLogTarget = "quillora_lib::commands::matching";

constexpr std::string_view kInfer =
    "SELECT category_id, COUNT(*) AS cnt, MAX(date) AS latest "
    "FROM transactions "
    "WHERE payee = ?1 COLLATE NOCASE "
    "AND category_id IS NOT NULL "
    "GROUP BY category_id "
    "ORDER BY cnt DESC, latest DESC "
    "LIMIT 1";

constexpr std::string_view kRowToCategorise = "SELECT category_id, payee FROM transactions WHERE id = ?1";

// The row being categorised is left out by its id. Count decides first, so three old uses beat two
// recent ones, and the date only breaks a tie.
constexpr std::string_view kMostUsedElsewhere =
    "SELECT category_id FROM transactions "
    "WHERE payee = ?1 COLLATE NOCASE "
    "AND category_id IS NOT NULL "
    "AND id <> ?2 "
    "GROUP BY category_id "
    "ORDER BY COUNT(*) DESC, MAX(date) DESC "
    "LIMIT 1";

constexpr std::string_view kSetCategory =
    "UPDATE transactions SET category_id = ?1, updated_at = datetime('now') WHERE id = ?2";

}  // namespace

std::map<std::string, std::optional<std::int64_t>> infer_category(db::Connection& conn,
                                                                   const std::vector<std::string>& payees) {
  std::map<std::string, std::optional<std::int64_t>> out;
  for (const std::string& payee : payees) {
    // The result is keyed by the payee exactly as given: a repeated string is looked up once,
    // while spellings that differ in case or padding get entries of their own.
    if (out.contains(payee)) continue;
    const std::string_view trimmed = platform::trim_white_space(payee);
    std::optional<std::int64_t> category;
    if (!trimmed.empty()) {
      auto found = conn.query_optional(kInfer, {trimmed}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
      // A failed query leaves this payee without a category and does not end the batch.
      if (found.ok()) category = *found;
    }
    out.emplace(payee, category);
  }
  return out;
}

Result<void> auto_categorize_import(db::Connection& conn, std::int64_t id) {
  struct Row {
    std::optional<std::int64_t> category_id;
    std::string payee;
  };
  auto row = conn.query_optional(kRowToCategorise, {id}, [](const db::Row& r) {
    return Row{r.get<std::optional<std::int64_t>>(0), r.get<std::string>(1)};
  });
  // A category already set is never overwritten; a missing row or a failed read also ends here
  // with success.
  if (!row.ok() || !*row || (*row)->category_id) return {};
  const std::string_view payee = platform::trim_white_space((*row)->payee);
  if (payee.empty()) return {};
  auto found =
      conn.query_optional(kMostUsedElsewhere, {payee, id}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
  if (!found.ok() || !*found) return {};
  QTRY(conn.execute(kSetCategory, {**found, id}));
  logging::info(kLogTarget, "Auto-categorized imported txn imported_id={} category_id={}", id, **found);
  return {};
}

}  // namespace quillora::services::category_suggestion
