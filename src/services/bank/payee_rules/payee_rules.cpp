/*
 * Answers which payee a bank text stands for by letting SQL pick the best matching rule, and keeps
 * rules and pending imports in step with that answer. Learning derives a pattern from the bank
 * text, then either re-cases an auto rule that has it or inserts a new one and prunes the longer
 * rules it covers. The reapply functions read their rows in full before writing, look each text up
 * and update the rows whose payee differs. The account pass also remembers answers between runs,
 * so it has to be told of each learned pattern before the next run.
 */
#include "services/bank/payee_rules/payee_rules.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "db/connection.h"
#include "logging/log.h"
#include "platform/ipc.h"
#include "platform/text.h"
#include "services/bank/category_suggestion/category_suggestion.h"

namespace quillora::services::payee_rules {
namespace {

// The text side comes lower-cased with full Unicode rules already, and the
// pattern side passes the same lowering (unicode_lower, which every
// connection carries); LIKE then folds nothing further that matters. The
// pattern is escaped so that '%', '_' and '\' only match themselves.
constexpr std::string_view kLookup =
    "SELECT canonical_payee FROM payee_rules\n"
    "         WHERE match_type = 'contains'\n"
    "           AND ?1 LIKE ('%' ||\n"
    "                 replace(replace(replace(unicode_lower(match_pattern), '\\', '\\\\'),\n"
    "                         '%', '\\%'),\n"
    "                         '_', '\\_')\n"
    "                 || '%') ESCAPE '\\'\n"
    "         ORDER BY priority DESC, length(match_pattern) DESC, id ASC\n"
    "         LIMIT 1";

// kLookup for a JSON list of lower-cased texts: each rule's escaped pattern
// made once, and each text's best rule picked by kLookup's order.
constexpr std::string_view kLookupAll =
    "WITH r AS MATERIALIZED (\n"
    "  SELECT id, priority, length(match_pattern) AS len, canonical_payee,\n"
    "         '%' || replace(replace(replace(unicode_lower(match_pattern), '\\', '\\\\'),\n"
    "                        '%', '\\%'),\n"
    "                        '_', '\\_') || '%' AS pat\n"
    "    FROM payee_rules WHERE match_type = 'contains')\n"
    "SELECT text, canonical_payee FROM (\n"
    "  SELECT w.value AS text, r.canonical_payee,\n"
    "         row_number() OVER (PARTITION BY w.value\n"
    "                            ORDER BY r.priority DESC, r.len DESC, r.id ASC) AS n\n"
    "    FROM (SELECT DISTINCT value FROM json_each(?1)) w\n"
    "    JOIN r ON w.value LIKE r.pat ESCAPE '\\')\n"
    " WHERE n = 1";

// NOCASE folds ASCII letters only. User rules are included, so learning can see that the pattern
// is already taken by one.
constexpr std::string_view kSamePatternRule =
    "SELECT id, canonical_payee, is_auto FROM payee_rules\n"
    "             WHERE match_pattern = ?1 COLLATE NOCASE AND match_type = 'contains'\n"
    "             ORDER BY id ASC LIMIT 1";

constexpr std::string_view kRecase = "UPDATE payee_rules SET canonical_payee = ?1 WHERE id = ?2";

constexpr std::string_view kInsertLearned =
    "INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, is_auto)\n"
    "         VALUES (?1, 'contains', ?2, 1)";

constexpr std::string_view kContainsRules =
    "SELECT id, match_pattern, canonical_payee, is_auto\n"
    "             FROM payee_rules WHERE match_type = 'contains' ORDER BY id ASC";

constexpr std::string_view kDeleteRule = "DELETE FROM payee_rules WHERE id = ?1";

// Reads the raw bank text beside the payee, so a row can be looked up afresh whatever name it has
// been given since.
constexpr std::string_view kPendingWithRaw =
    "SELECT id, payee, raw_bank_description FROM transactions\n"
    "             WHERE source = 'imported'\n"
    "               AND status = 'uncleared'\n"
    "               AND bank_transaction_id IS NOT NULL\n"
    "               AND raw_bank_description IS NOT NULL";

// Needs no raw bank text, because this pass looks up the current payee.
constexpr std::string_view kAccountPending =
    "SELECT id, payee FROM transactions\n"
    "             WHERE account_id = ?1\n"
    "               AND source = 'imported'\n"
    "               AND status = 'uncleared'\n"
    "               AND bank_transaction_id IS NOT NULL";

// The old category was chosen for another payee, so it goes with the name.
constexpr std::string_view kRenameClearingCategory =
    "UPDATE transactions\n"
    "                 SET payee = ?1, category_id = NULL, updated_at = datetime('now')\n"
    "                 WHERE id = ?2";

// Keeps the category, for a change of case or where the caller categorises the row afterwards.
constexpr std::string_view kRename =
    "UPDATE transactions\n"
    "                 SET payee = ?1, updated_at = datetime('now')\n"
    "                 WHERE id = ?2";

struct PendingPayee {
  std::int64_t id = 0;
  std::string payee;
  // Filled with the raw bank text; left empty by the account pass, which looks up `payee` itself.
  std::string source_text;  // what the pass looks up
};

Result<std::vector<PendingPayee>> pending_with_raw(db::Connection& conn) {
  return conn.query_map(kPendingWithRaw, {}, [](const db::Row& r) {
    return PendingPayee{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2)};
  });
}

}  // namespace

Result<std::string> lookup_payee_rule(db::Connection& conn, std::string_view text) {
  const std::string_view trimmed = platform::trim_white_space(text);
  if (trimmed.empty()) return std::string(text);
  db::Statement st = QTRY(conn.prepare(kLookup));
  // Bound values are not copied: the parameters must outlive the step.
  const db::Params params{platform::to_lower(trimmed)};
  // From here on a failure to bind, step or read the column counts as no match and answers the
  // trimmed text. A failed prepare has already been returned as an error.
  if (!st.bind(params).ok()) return std::string(trimmed);
  auto has_row = st.step();
  if (!has_row.ok() || !*has_row) return std::string(trimmed);
  try {
    return st.row().get<std::string>(0);
  } catch (const db::ConversionError&) {
    return std::string(trimmed);
  }
}

// Each text first gets its no-match answer, and a match then overwrites it, so every input has an
// entry even when no rule applies. Repeated texts are worked once.
Result<std::unordered_map<std::string, std::string>> lookup_payee_rules(db::Connection& conn,
                                                                          const std::vector<std::string>& texts) {
  std::unordered_map<std::string, std::string> out;
  // The lowered form each text is looked up by; texts that are not
  // well-formed UTF-8 (or hold a NUL) cannot travel in the JSON list as they
  // are and go one by one.
  std::unordered_map<std::string, std::string> lowered;
  std::vector<std::string_view> one_by_one;
  std::string list = "[";
  for (const std::string& text : texts) {
    if (out.contains(text)) continue;
    const std::string_view trimmed = platform::trim_white_space(text);
    out.emplace(text, trimmed.empty() ? text : std::string(trimmed));
    if (trimmed.empty()) continue;
    if (!platform::is_valid_utf8(trimmed) || trimmed.find('\0') != std::string_view::npos) {
      one_by_one.push_back(text);
      continue;
    }
    // Keyed by the text as given. "Bluemoor" and "BLUEMOOR " are two keys with one lowered form;
    // the query drops the repeat and both read the same answer.
    const std::string& low = lowered.try_emplace(text, platform::to_lower(trimmed)).first->second;
    if (list.size() > 1) list += ',';
    platform::append_json_quoted(list, low);
  }
  list += ']';
  // A single text gains nothing from the batch statement, so it joins the one-text lookups.
  if (lowered.size() == 1) one_by_one.push_back(lowered.begin()->first);
  if (lowered.size() > 1) {
    std::unordered_map<std::string, std::string> best;
    // The callback's work is filling `best`; the 0 it returns is just a value for the row. Texts
    // without a match produce no row and keep their trimmed form.
    auto read = conn.query_map(kLookupAll, {list}, [&](const db::Row& r) {
      best.emplace(r.get<std::string>(0), r.get<std::string>(1));
      return 0;
    });
    if (read.ok()) {
      for (const auto& [text, low] : lowered) {
        if (auto it = best.find(low); it != best.end()) out[text] = it->second;
      }
    } else {
      // As a failing one-text lookup answers its text, one failure must not
      // cost every text its answer: each is tried on its own.
      for (const auto& [text, low] : lowered) one_by_one.push_back(text);
    }
  }
  // Here a statement that cannot be prepared fails the whole call, unlike a failing batch query.
  for (const std::string_view text : one_by_one) out[std::string(text)] = QTRY(lookup_payee_rule(conn, text));
  return out;
}

Result<bool> learn_payee_rule(db::Connection& conn, std::string_view bank_text, std::string_view chosen_payee) {
  return QTRY(learn_payee_rule_pattern(conn, bank_text, chosen_payee)).has_value();
}

Result<std::optional<std::string>> learn_payee_rule_pattern(db::Connection& conn, std::string_view bank_text,
                                                            std::string_view chosen_payee) {
  const std::string_view bank = platform::trim_white_space(bank_text);
  const std::string_view chosen = platform::trim_white_space(chosen_payee);
  if (bank.empty() || chosen.empty()) return std::nullopt;
  // The comparison is exact, so a choice that differs from the bank text only in case can still be
  // learned.
  if (bank == chosen) return std::nullopt;
  // Too short or too generic a text would match unrelated payees, so nothing is learned from it.
  if (bank.size() < kMinPatternBytes || is_generic_payee_word(bank)) return std::nullopt;
  // The rules already give this payee, so another rule would add nothing.
  if (QTRY(lookup_payee_rule(conn, bank)) == chosen) return std::nullopt;

  const std::string derived = derive_rule_pattern(bank);
  // The derived pattern is taken only when it differs from the bank text and is usable; otherwise
  // the whole trimmed text becomes the pattern.
  std::string pattern = derived != bank && is_usable_rule_pattern(derived) ? derived : std::string(bank);
  if (pattern == chosen) return std::nullopt;

  struct Existing {
    std::int64_t id;
    std::string canonical;
    bool is_auto;
  };
  const auto existing = QTRY(conn.query_optional(kSamePatternRule, {pattern}, [](const db::Row& r) {
    return Existing{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::int64_t>(2) != 0};
  }));
  if (existing) {
    // An existing rule changes in one case: it is an auto rule whose payee equals the chosen one
    // but for ASCII case. A user rule, an identical payee or a different payee leaves everything
    // as it was.
    if (!existing->is_auto || existing->canonical == chosen ||
        !equals_ignoring_ascii_case(existing->canonical, chosen)) {
      return std::nullopt;
    }
    QTRY(conn.execute(kRecase, {chosen, existing->id}));
    // Rows named under the old casing follow at once. Nothing is pruned on this path, since no
    // pattern changed.
    const std::int64_t recased = QTRY(reapply_rules_to_pending(conn, chosen));
    logging::info(kEngineLogTarget, "Re-cased an existing auto payee rule rule_id={} recased={}", existing->id,
                  recased);
    return pattern;
  }

  QTRY(conn.execute(kInsertLearned, {pattern, chosen}));
  // Read straight after the insert, while the connection's last row id is still that of this rule.
  const std::int64_t rule_id = conn.last_insert_rowid();
  logging::info(kEngineLogTarget, "Recorded payee rename rule rule_id={}", rule_id);
  // Must follow the insert: pruning reads the table, and the new rule has to be there to count as
  // cover.
  const std::int64_t removed = QTRY(drop_covered_auto_rules(conn, pattern, chosen));
  if (removed > 0) {
    logging::info(kEngineLogTarget, "Dropped auto payee rules the new broader rule now covers rule_id={} removed={}",
                  rule_id, removed);
  }
  return pattern;
}

// Lowers both sides as the SQL lookup does, so kept answers are dropped by the same test that
// decides a match. An empty pattern occurs in every text.
bool lookup_may_see_pattern(std::string_view text, std::string_view pattern) {
  return platform::to_lower(platform::trim_white_space(text)).find(platform::to_lower(pattern)) != std::string::npos;
}

// Works on a snapshot of the rules and marks deleted ones dead instead of erasing them, so `order`
// stays valid. With "bluemoor market" just added, "bluemoor market 20931" for the same payee goes,
// unless a live rule such as "20931" names someone else.
Result<std::int64_t> drop_covered_auto_rules(db::Connection& conn, std::string_view pattern,
                                             std::string_view canonical) {
  struct Rule {
    std::int64_t id;
    std::string lower_pattern;
    std::size_t pattern_bytes;
    std::string canonical;
    bool is_auto;
    bool alive = true;
  };
  std::vector<Rule> rules = QTRY(conn.query_map(kContainsRules, {}, [](const db::Row& r) {
    const std::string p = r.get<std::string>(1);
    return Rule{r.get<std::int64_t>(0), platform::to_lower(p), p.size(), r.get<std::string>(2),
                r.get<std::int64_t>(3) != 0};
  }));
  const std::string p = platform::to_lower(pattern);
  std::vector<std::size_t> order(rules.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Longest first, so the shorter rules inside a candidate are still live when it is judged.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rules[a].pattern_bytes > rules[b].pattern_bytes; });

  std::int64_t removed = 0;
  for (std::size_t i : order) {
    Rule& r = rules[i];
    if (!r.is_auto || !r.alive) continue;
    // An equal pattern is skipped, which keeps the new rule itself from being deleted.
    if (r.lower_pattern == p || r.lower_pattern.find(p) == std::string::npos) continue;
    if (!equals_ignoring_ascii_case(r.canonical, canonical)) continue;
    bool any_inside = false;
    bool all_agree = true;
    for (std::size_t j = 0; j < rules.size() && all_agree; ++j) {
      if (j == i || !rules[j].alive || r.lower_pattern.find(rules[j].lower_pattern) == std::string::npos) continue;
      any_inside = true;
      all_agree = equals_ignoring_ascii_case(rules[j].canonical, r.canonical);
    }
    // Without a live rule inside it, a deletion would leave its texts unnamed, so the candidate
    // stays.
    if (!any_inside || !all_agree) continue;
    QTRY(conn.execute(kDeleteRule, {r.id}));
    r.alive = false;
    ++removed;
  }
  return removed;
}

Result<void> reapply_payee_rules(db::Connection& conn) {
  for (const PendingPayee& row : QTRY(pending_with_raw(conn))) {
    const std::string payee = QTRY(lookup_payee_rule(conn, row.source_text));
    // When no rule matches any more, the lookup gives the trimmed raw text, so removing a rule
    // takes its name off the pending rows too.
    if (payee != row.payee) QTRY(conn.execute(kRenameClearingCategory, {payee, row.id}));
  }
  return {};
}

Result<std::int64_t> reapply_rules_to_pending(db::Connection& conn, std::string_view canonical) {
  std::int64_t updated = 0;
  for (const PendingPayee& row : QTRY(pending_with_raw(conn))) {
    const std::string payee = QTRY(lookup_payee_rule(conn, row.source_text));
    // Three tests must hold: the lookup gives exactly `canonical`, the row does not have it yet,
    // and the two differ in ASCII case alone. A row under another name is left as it is.
    if (payee != canonical || row.payee == canonical || !equals_ignoring_ascii_case(row.payee, canonical)) continue;
    QTRY(conn.execute(kRename, {payee, row.id}));
    ++updated;
  }
  return updated;
}

Result<void> reapply_rules_to_account_pending(db::Connection& conn, std::int64_t account_id,
                                              std::optional<std::int64_t> except_id) {
  // A fresh object starts with no kept answers, so this single run looks everything up.
  return AccountPendingReapply(account_id).run(conn, except_id);
}

void AccountPendingReapply::rule_learned(std::string_view pattern) {
  // A learned rule (and the pruning or re-casing around it) only changes the
  // lookup of texts its pattern occurs in; the others keep their answer.
  std::erase_if(looked_up_, [&](const auto& entry) { return lookup_may_see_pattern(entry.first, pattern); });
}

// Answers are kept by the payee looked up, not by row. A row renamed in one run is looked up under
// its new name in the next.
Result<void> AccountPendingReapply::run(db::Connection& conn, std::optional<std::int64_t> except_id) {
  const auto rows = QTRY(conn.query_map(kAccountPending, {account_id_}, [](const db::Row& r) {
    return PendingPayee{r.get<std::int64_t>(0), r.get<std::string>(1), {}};
  }));
  // Imports share payees, and nothing below writes the rules, so each
  // distinct payee is looked up once, and those not kept all in one go: a
  // lookup scans every rule.
  std::vector<std::string> unknown;
  for (const PendingPayee& row : rows) {
    // Both loops must skip the same row: the second reads with at(), which throws for a payee the
    // first did not provide for.
    if (except_id && row.id == *except_id) continue;
    if (!looked_up_.contains(row.payee)) unknown.push_back(row.payee);
  }
  // merge() leaves existing entries alone, and the new keys were chosen because they were absent.
  // Repeats in `unknown` are dropped by the batch lookup.
  if (!unknown.empty()) looked_up_.merge(QTRY(lookup_payee_rules(conn, unknown)));
  for (const PendingPayee& row : rows) {
    if (except_id && row.id == *except_id) continue;
    const std::string& payee = looked_up_.at(row.payee);
    if (payee == row.payee) continue;
    QTRY(conn.execute(kRename, {payee, row.id}));
    // Comes after the rename, so the row already has its new payee when it is categorised.
    QTRY(category_suggestion::auto_categorize_import(conn, row.id));
  }
  return {};
}

}  // namespace quillora::services::payee_rules
