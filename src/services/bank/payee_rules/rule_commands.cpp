/*
 * Carries out the user's rule commands: list, create, update, delete and clean up. Each change
 * runs in one transaction together with the reapplication of the rules to pending imports, so the
 * rules and the names they give are written as a unit. Texts are trimmed and checked before the
 * ledger is used, and duplicates are looked for inside the transaction that writes. Success is
 * logged after the transaction has returned.
 */
#include "services/bank/payee_rules/rule_commands.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/bank/payee_rules/consolidation.h"

namespace quillora::services::payee_rules {
namespace {

// Priority and then length rank rules as the lookup does; remaining ties are listed by pattern
// text, whereas the lookup settles them by id.
constexpr std::string_view kList =
    "SELECT id, match_pattern, match_type, canonical_payee, priority, is_auto, created_at\n"
    "                 FROM payee_rules\n"
    "                 ORDER BY priority DESC, length(match_pattern) DESC, match_pattern ASC";

// Counts auto rules as well as user rules, so a learned pattern also blocks a new rule with the
// same text in another ASCII case.
constexpr std::string_view kDuplicate =
    "SELECT COUNT(*) FROM payee_rules\n"
    "                 WHERE match_pattern = ?1 COLLATE NOCASE AND match_type = 'contains'";

constexpr std::string_view kInsert =
    "INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, priority, is_auto)\n"
    "                 VALUES (?1, 'contains', ?2, ?3, 0)";

constexpr std::string_view kCreatedAt = "SELECT created_at FROM payee_rules WHERE id = ?1";

// Leaves out the rule being edited, so it can keep its pattern or change just its casing.
constexpr std::string_view kDuplicateOther =
    "SELECT COUNT(*) FROM payee_rules\n"
    "                 WHERE match_pattern = ?1 COLLATE NOCASE\n"
    "                   AND match_type = 'contains'\n"
    "                   AND id <> ?2";

// The match type and auto flag are not touched: an edited auto rule stays an auto rule, still open
// to pruning and consolidation.
constexpr std::string_view kUpdate =
    "UPDATE payee_rules\n"
    "                 SET match_pattern = ?1, canonical_payee = ?2, priority = ?3\n"
    "                 WHERE id = ?4";

// The columns must stay in the order read_rule takes them, as in kList.
constexpr std::string_view kReadBack =
    "SELECT id, match_pattern, match_type, canonical_payee, priority, is_auto, created_at\n"
    "                 FROM payee_rules WHERE id = ?1";

constexpr std::string_view kDelete = "DELETE FROM payee_rules WHERE id = ?1";

// Reads by position, so it works only for statements that select these seven columns in this
// order.
PayeeRule read_rule(const db::Row& r) {
  PayeeRule rule;
  rule.id = r.get<std::int64_t>(0);
  rule.match_pattern = r.get<std::string>(1);
  rule.match_type = r.get<std::string>(2);
  rule.canonical_payee = r.get<std::string>(3);
  rule.priority = r.get<std::int32_t>(4);
  rule.is_auto = r.get<std::int64_t>(5) != 0;
  rule.created_at = r.get<std::string>(6);
  return rule;
}

struct RuleTexts {
  std::string pattern;
  std::string canonical;
};

// The pattern is checked first, so when both texts are blank the error is about the pattern.
Result<RuleTexts> checked_texts(std::string_view pattern, std::string_view canonical) {
  RuleTexts t{std::string(platform::trim_white_space(pattern)), std::string(platform::trim_white_space(canonical))};
  if (t.pattern.empty()) return AppError::validation("Pattern cannot be empty");
  if (t.canonical.empty()) return AppError::validation("Canonical payee cannot be empty");
  return t;
}

AppError rule_not_found(std::int64_t id) { return AppError::not_found(fmt::format("Payee rule {}", id)); }

}  // namespace

Result<std::vector<PayeeRule>> list_payee_rules(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) { return conn.query_map(kList, {}, read_rule); });
}

Result<PayeeRule> create_payee_rule(db::LazyDatabase ledger, const std::string& pattern,
                                    const std::string& canonical, std::int32_t priority) {
  const RuleTexts texts = QTRY(checked_texts(pattern, canonical));
  return ledger.use([&](const db::Database& db) -> Result<PayeeRule> {
    // An error returned inside the transaction, a duplicate included, skips the log line below and
    // goes back to the caller.
    PayeeRule rule = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<PayeeRule> {
      const auto same = QTRY(conn.query_row(kDuplicate, {texts.pattern},
                                            [](const db::Row& r) { return r.get<std::int64_t>(0); }));
      if (same > 0) return AppError::validation("A rule with this pattern already exists");
      QTRY(conn.execute(kInsert, {texts.pattern, texts.canonical, priority}));
      PayeeRule made;
      // Taken before the rules are reapplied, while the insert is the latest write.
      made.id = conn.last_insert_rowid();
      QTRY(reapply_payee_rules(conn));
      // The insert gives no creation time, so the value the database filled in is read back. The
      // other fields are set from the checked input and the constants the insert uses.
      made.created_at = QTRY(conn.query_row(kCreatedAt, {made.id}, [](const db::Row& r) {
        return r.get<std::string>(0);
      }));
      made.match_pattern = texts.pattern;
      made.match_type = "contains";
      made.canonical_payee = texts.canonical;
      made.priority = priority;
      made.is_auto = false;
      return made;
    }));
    logging::info(kLogTarget, "Created payee rule id={}", rule.id);
    return rule;
  });
}

Result<PayeeRule> update_payee_rule(db::LazyDatabase ledger, std::int64_t id, const std::string& pattern,
                                    const std::string& canonical, std::int32_t priority) {
  const RuleTexts texts = QTRY(checked_texts(pattern, canonical));
  return ledger.use([&](const db::Database& db) -> Result<PayeeRule> {
    PayeeRule rule = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<PayeeRule> {
      const auto same = QTRY(conn.query_row(kDuplicateOther, {texts.pattern, id},
                                            [](const db::Row& r) { return r.get<std::int64_t>(0); }));
      if (same > 0) return AppError::validation("Another rule already uses this pattern");
      // execute() gives the number of rows changed, so 0 means no rule has this id and nothing
      // needs reapplying.
      if (QTRY(conn.execute(kUpdate, {texts.pattern, texts.canonical, priority, id})) == 0) {
        return rule_not_found(id);
      }
      QTRY(reapply_payee_rules(conn));
      // Read back because the match type, auto flag and creation time are not among the arguments.
      return conn.query_row(kReadBack, {id}, read_rule);
    }));
    logging::info(kLogTarget, "Updated payee rule id={}", id);
    return rule;
  });
}

Result<void> delete_payee_rule(const db::Database& db, std::int64_t id) {
  QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
    if (QTRY(conn.execute(kDelete, {id})) == 0) return rule_not_found(id);
    // Pending rows the rule had named now take the next best rule's payee, or their trimmed bank
    // text if none matches.
    return reapply_payee_rules(conn);
  }));
  logging::info(kLogTarget, "Deleted payee rule id={}", id);
  return {};
}

Result<PayeeRuleCleanupSummary> cleanup_payee_rules(const db::Database& db) {
  const PayeeRuleCleanupSummary summary =
      QTRY(db::with_transaction(db, [](db::Connection& conn) -> Result<PayeeRuleCleanupSummary> {
        const PayeeRuleCleanupSummary s = QTRY(consolidate_payee_rules(conn));
        // Zero counts mean the rules are as they were, so the pass over the pending imports is
        // skipped. Otherwise it runs in the same transaction, after the last merge, and rows whose
        // payee changes lose their category.
        if (s.rewritten != 0 || s.deleted != 0) QTRY(reapply_payee_rules(conn));
        return s;
      }));
  logging::info(kLogTarget, "Payee-rule cleanup complete rewritten={} deleted={}", summary.rewritten,
                summary.deleted);
  return summary;
}

}  // namespace quillora::services::payee_rules
