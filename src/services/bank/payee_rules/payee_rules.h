// Payee rules: the rule engine that turns a bank's text for a payee
// ('BLUEMOOR MARKET 20931 0042') into the name the user wants to see
// ('Bluemoor Market'). It names every row the bank landing puts in review,
// learns rules from the user's choices, prunes learned rules a broader one
// makes redundant, and re-runs the rules over pending imports after the rules
// change.
//
// Only rules of match type 'contains' ever match, are learned, pruned or
// re-cased; rows of the other types are stored and listed but match nothing.
// A rule the system learned is an auto rule (is_auto 1, priority 0); a rule
// the user made is a user rule, which learning and pruning never change.
//
// Every function works on the connection its caller holds (the writer, in
// the caller's transaction, for all but the lookup) and keeps no state. The
// passes rewrite pending imports only: a row accepted into the register never
// gets a payee from a rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/result.h"
#include "services/bank/payee_rules/rule_pattern.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::payee_rules {

// The target of the engine's own events (learning, pruning).
inline constexpr std::string_view kEngineLogTarget = "quillora_lib::services::payee_rules";

// One rule as the rule commands answer it.
struct PayeeRule {
  static constexpr const char* kRecordName = "PayeeRule";
  std::int64_t id = 0;
  std::string match_pattern;
  std::string match_type;
  std::string canonical_payee;
  std::int32_t priority = 0;
  bool is_auto = false;
  std::string created_at;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("matchPattern", match_pattern);
    v.required("matchType", match_type);
    v.required("canonicalPayee", canonical_payee);
    v.required("priority", priority);
    v.required("isAuto", is_auto);
    v.required("createdAt", created_at);
  }
};

struct PayeeRuleCleanupSummary {
  static constexpr const char* kRecordName = "PayeeRuleCleanupSummary";
  std::int64_t rewritten = 0;
  std::int64_t deleted = 0;
  template <class V> void fields(V& v) {
    v.required("rewritten", rewritten);
    v.required("deleted", deleted);
  }
};

// ---- The engine ----

// The payee for a bank text: the canonical payee of the best matching rule
// (highest priority, then longest pattern in characters, then lowest id),
// else the text trimmed; a text that is blank comes back as it came. A rule
// matches when its pattern occurs in the text once both are lower-cased with
// full Unicode rules, so "CAFÉ ROYAL" matches "café royal 5678" ('%', '_' and
// '\' only match themselves). Fails only when the statement cannot be
// prepared: a failing query answers the trimmed text.
Result<std::string> lookup_payee_rule(db::Connection& conn, std::string_view text);

// lookup_payee_rule for many texts at once, answers keyed by the text as
// given: one statement lowers and escapes each rule's pattern once for all
// of them, where the one-text statement does it again for every text.
Result<std::unordered_map<std::string, std::string>> lookup_payee_rules(db::Connection& conn,
                                                                          const std::vector<std::string>& texts);

// May record a rule from the payee a pending import showed (`bank_text`) to
// the one the user chose: true when it inserted a rule or re-cased an auto
// rule's payee, false when it changed nothing. After an insert it prunes the
// auto rules the new one covers; re-running the rules over the account is the
// caller's. Fails with the first database error (the caller's transaction
// undoes what it wrote).
Result<bool> learn_payee_rule(db::Connection& conn, std::string_view bank_text, std::string_view chosen_payee);

// learn_payee_rule answering the pattern of the rule it inserted or re-cased
// (none when it changed nothing): only texts holding that pattern can look up
// differently afterwards.
Result<std::optional<std::string>> learn_payee_rule_pattern(db::Connection& conn, std::string_view bank_text,
                                                            std::string_view chosen_payee);

// True when the lookup of `text` can be changed by a rule of `pattern` being
// added, re-cased or pruned: the lower-cased pattern occurs in the trimmed,
// lower-cased text.
bool lookup_may_see_pattern(std::string_view text, std::string_view pattern);

// Deletes the auto rules that are longer forms of `pattern` for the same
// payee (ignoring ASCII case) when every other live rule inside them agrees
// on that payee. Returns how many it deleted.
Result<std::int64_t> drop_covered_auto_rules(db::Connection& conn, std::string_view pattern,
                                             std::string_view canonical);

// Every pending import with a raw bank text takes what the rules give that
// text; one whose payee changes loses its category. After the rule commands.
Result<void> reapply_payee_rules(db::Connection& conn);

// Pending imports with a raw text whose lookup now gives `canonical` and whose
// payee is `canonical` in other ASCII case take `canonical`. After a re-case;
// returns the rows changed.
Result<std::int64_t> reapply_rules_to_pending(db::Connection& conn, std::string_view canonical);

// The account's pending imports (but `except_id`) take what the rules give
// their current payee; those that change are categorised from history.
Result<void> reapply_rules_to_account_pending(db::Connection& conn, std::int64_t account_id,
                                              std::optional<std::int64_t> except_id);

// reapply_rules_to_account_pending for a pass that runs it after each rule it
// learns: lookups are kept from run to run, and a learned pattern forgets
// only the kept texts it can change (lookup_may_see_pattern), so a run costs
// one read of the account's pending imports and the writes it makes. Valid
// while nothing but learning (reported through rule_learned) changes the rules.
class AccountPendingReapply {
 public:
  explicit AccountPendingReapply(std::int64_t account_id) : account_id_(account_id) {}

  void rule_learned(std::string_view pattern);
  Result<void> run(db::Connection& conn, std::optional<std::int64_t> except_id = std::nullopt);

 private:
  std::int64_t account_id_;
  std::unordered_map<std::string, std::string> looked_up_;
};

}  // namespace quillora::services::payee_rules
