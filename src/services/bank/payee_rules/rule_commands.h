// The commands that list, make, change, delete and tidy payee rules. Each
// change is followed, in the same write transaction, by reapply_payee_rules,
// so the pending imports show what the new rules give before the command
// answers, and a failure leaves rules and imports as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/bank/payee_rules/payee_rules.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::payee_rules {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::payee_rules";

// Every rule of every match type: highest priority first, then the longest
// pattern (in characters), then the pattern in byte order.
Result<std::vector<PayeeRule>> list_payee_rules(const db::Database& db);

// A user rule of type 'contains' with the trimmed texts. Checked before the
// ledger is touched, in this order: "Pattern cannot be empty", "Canonical
// payee cannot be empty"; then "A rule with this pattern already exists" when
// a 'contains' rule has the pattern (ASCII letters without case).
Result<PayeeRule> create_payee_rule(db::LazyDatabase ledger, const std::string& pattern,
                                    const std::string& canonical, std::int32_t priority);

// Changes pattern, payee and priority of rule `id`; type, origin and creation
// time stay. Checks as create, then "Another rule already uses this pattern"
// (the rule's own pattern in other case is fine), then Not found "Payee rule
// {id}".
Result<PayeeRule> update_payee_rule(db::LazyDatabase ledger, std::int64_t id, const std::string& pattern,
                                    const std::string& canonical, std::int32_t priority);

// Not found "Payee rule {id}" when there is none.
Result<void> delete_payee_rule(const db::Database& db, std::int64_t id);

// Consolidation in one transaction, re-applying the rules when it changed any.
Result<PayeeRuleCleanupSummary> cleanup_payee_rules(const db::Database& db);

}  // namespace quillora::services::payee_rules
