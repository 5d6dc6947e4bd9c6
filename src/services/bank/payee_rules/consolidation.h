// Tidying the learned payee rules: learning adds auto rules one bank text at
// a time, so several can name one payee with patterns that differ only by a
// trailing reference number or share their leading words. Consolidation
// merges and deletes such auto rules in three passes; user rules are never
// changed, only consulted, and a merge is left undone whenever a rule for
// another payee overlaps the pattern it would write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/bank/payee_rules/payee_rules.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::payee_rules {

// A 'contains' rule as consolidation holds it in memory.
struct WorkingRule {
  std::int64_t id = 0;
  std::string pattern;
  std::string canonical;
  bool is_auto = false;
};

// True when merging the group `members` (indices into `rules`) under pattern
// `pattern` for payee `canonical` must not happen: some rule for another payee
// (ignoring ASCII case) contains the pattern, lies inside it, or lies inside
// a member's pattern (all compared lower-cased).
bool merge_would_conflict(const std::vector<WorkingRule>& rules, const std::vector<std::size_t>& members,
                          std::string_view pattern, std::string_view canonical);

// Runs the three passes (same derived pattern, covered rules, shared leading
// words) over every 'contains' rule of the ledger, on `conn` inside the
// caller's write transaction; opens and commits nothing. Returns the rules
// rewritten and deleted, or the first database error (the caller rolls back).
Result<PayeeRuleCleanupSummary> consolidate_payee_rules(db::Connection& conn);

}  // namespace quillora::services::payee_rules
