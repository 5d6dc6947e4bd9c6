#include "services/bank/category_suggestion/category_suggestion.h"

#include <set>

#include "db/connection.h"
#include "logging/log.h"
#include "platform/ipc.h"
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

// kInfer for a JSON list of texts at once, one row per text and category;
// the caller picks each text's most used.
constexpr std::string_view kInferAll =
    "SELECT w.value, t.category_id, COUNT(*) AS cnt, MAX(t.date) AS latest "
    "FROM (SELECT DISTINCT value FROM json_each(?1)) w "
    "CROSS JOIN transactions t "
    "WHERE t.payee = w.value COLLATE NOCASE "
    "AND t.category_id IS NOT NULL "
    "GROUP BY w.value, t.category_id";

constexpr std::string_view kRowToCategorise = "SELECT category_id, payee FROM transactions WHERE id = ?1";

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
  // Each distinct trimmed text once. Texts that are not well-formed UTF-8
  // cannot travel in the JSON list the set statement reads, so they are
  // looked up one by one.
  std::map<std::string_view, std::optional<std::int64_t>> found;
  std::vector<std::string_view> one_by_one;
  std::string list = "[";
  for (const std::string& payee : payees) {
    if (!out.emplace(payee, std::nullopt).second) continue;
    const std::string_view trimmed = platform::trim_white_space(payee);
    if (trimmed.empty() || !found.emplace(trimmed, std::nullopt).second) continue;
    if (!platform::is_valid_utf8(trimmed)) {
      one_by_one.push_back(trimmed);
      continue;
    }
    if (list.size() > 1) list += ',';
    platform::append_json_quoted(list, trimmed);
  }
  list += ']';
  if (found.empty()) return out;

  if (list.size() > 2) {
    // The most used, then the latest used; equal in both, the lower category id, as
    // the single-text statement's sort leaves it first.
    struct Best {
      std::int64_t count = 0;
      std::string latest;
      std::int64_t category = 0;
      bool beaten_by(const Best& o) const {
        if (o.count != count) return o.count > count;
        if (o.latest != latest) return o.latest > latest;
        return o.category < category;
      }
    };
    std::map<std::string, Best, std::less<>> best;
    auto read = conn.query_map(kInferAll, {list}, [&](const db::Row& r) {
      Best row{r.get<std::int64_t>(2), r.get<std::optional<std::string>>(3).value_or(""), r.get<std::int64_t>(1)};
      auto [it, fresh] = best.try_emplace(r.get<std::string>(0), row);
      if (!fresh && it->second.beaten_by(row)) it->second = std::move(row);
      return 0;
    });
    if (read.ok()) {
      for (const auto& [text, b] : best) {
        if (auto it = found.find(text); it != found.end()) it->second = b.category;
      }
    } else {
      // One failure must not cost every text its answer: each is tried on
      // its own statement, where a failure maps that text alone to none.
      for (const auto& [text, category] : found) {
        if (platform::is_valid_utf8(text)) one_by_one.push_back(text);
      }
    }
  }
  for (const std::string_view text : one_by_one) {
    auto one = conn.query_optional(kInfer, {text}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
    if (one.ok()) found[text] = *one;
  }
  for (auto& [payee, category] : out) {
    const std::string_view trimmed = platform::trim_white_space(payee);
    if (auto it = found.find(trimmed); it != found.end()) category = it->second;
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
