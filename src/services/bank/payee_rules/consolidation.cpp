/*
 * Loads the 'contains' rules once, then shrinks them in memory and in the database side by side,
 * so a later pass judges the rules as the earlier ones left them. Groups hold indices into the
 * rule vector, which is why entries leave that vector between passes and not while groups are in
 * use. The first and third pass hand their groups to one shared merge step, which looks for
 * conflicts, finds or makes a surviving rule and deletes the others; the second pass deletes
 * without rewriting. The first database error ends the run.
 */
#include "services/bank/payee_rules/consolidation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "db/connection.h"
#include "platform/text.h"
#include "services/bank/payee_rules/rule_pattern.h"

namespace quillora::services::payee_rules {
namespace {

// The ascending id order carries over into every group, so a group's front member is its lowest
// id.
constexpr std::string_view kLoad =
    "SELECT id, match_pattern, canonical_payee, is_auto\n"
    "             FROM payee_rules WHERE match_type = 'contains' ORDER BY id ASC";
// Sets the pattern alone: the rewritten rule keeps its payee, priority and auto flag.
constexpr std::string_view kRewrite = "UPDATE payee_rules SET match_pattern = ?1 WHERE id = ?2";
constexpr std::string_view kDelete = "DELETE FROM payee_rules WHERE id = ?1";

// A merged group must keep a pattern this specific.
constexpr std::size_t kMinSharedWords = 2;
// At least one shared word needs this many letters, so a prefix made of short codes and numbers is
// refused even when it has enough words.
constexpr std::size_t kMinLettersInSomeWord = 3;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

using GroupKey = std::pair<std::string, std::string>;
using Groups = std::map<GroupKey, std::vector<std::size_t>>;  // key order = byte order

class Consolidation {
 public:
  Consolidation(db::Connection& conn, std::vector<WorkingRule> rules) : conn_(conn), rules_(std::move(rules)) {}

  // The order matters: a pattern shortened by the first pass can cover longer rules in the second,
  // and the third groups what both have left.
  Result<PayeeRuleCleanupSummary> run() {
    QTRY(same_derived_pattern());
    QTRY(covered_rules());
    QTRY(shared_leading_words());
    return summary_;
  }

 private:
  // kCollect queues a delete until the pass has settled its groups; kNow runs it at once. Neither
  // takes the rule out of rules_, so indices held by the remaining groups stay right.
  enum class Deletes { kCollect, kNow };

  // Settles one group under pattern P for its first member's payee.
  Result<void> settle(const std::vector<std::size_t>& members, const std::string& pattern, Deletes when) {
    const std::string canonical = rules_[members.front()].canonical;
    if (merge_would_conflict(rules_, members, pattern, canonical)) return {};
    std::optional<std::int64_t> survivor;
    // A rule that already has the target pattern is kept instead of rewriting a member into its
    // duplicate. It may be a user rule outside the group, and then every member is deleted.
    for (const WorkingRule& r : rules_) {
      if (!equals_ignoring_ascii_case(r.pattern, pattern)) continue;
      if (!equals_ignoring_ascii_case(r.canonical, canonical)) return {};
      survivor = r.id;
      break;
    }
    if (!survivor) {
      WorkingRule& first = rules_[members.front()];
      QTRY(conn_.execute(kRewrite, {pattern, first.id}));
      // The copy in memory follows the database, so conflict checks for later groups see the new
      // pattern.
      first.pattern = pattern;
      ++summary_.rewritten;
      survivor = first.id;
    }
    for (std::size_t m : members) {
      const std::int64_t id = rules_[m].id;
      if (id == *survivor) continue;
      if (when == Deletes::kCollect) {
        collected_.push_back(id);
      } else {
        QTRY(conn_.execute(kDelete, {id}));
        ++summary_.deleted;
      }
    }
    return {};
  }

  // The pointers lead into `groups`, which must stay alive and unchanged while they are used.
  static std::vector<const std::vector<std::size_t>*> with_two_or_more(const Groups& groups) {
    std::vector<const std::vector<std::size_t>*> out;
    for (const auto& [key, members] : groups) {
      if (members.size() >= 2) out.push_back(&members);
    }
    return out;
  }

  // Pass 1: auto rules whose patterns derive to the same usable pattern.
  Result<void> same_derived_pattern() {
    Groups groups;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (!rules_[i].is_auto) continue;
      const std::string derived = derive_rule_pattern(rules_[i].pattern);
      if (!is_usable_rule_pattern(derived)) continue;
      // Keyed by pattern and payee together: equal derived patterns for different payees land in
      // separate groups.
      groups[{platform::to_lower(derived), platform::to_lower(rules_[i].canonical)}].push_back(i);
    }
    for (const auto* members : with_two_or_more(groups)) {
      QTRY(settle(*members, derive_rule_pattern(rules_[members->front()].pattern), Deletes::kCollect));
    }
    for (std::int64_t id : collected_) {
      QTRY(conn_.execute(kDelete, {id}));
      ++summary_.deleted;
    }
    // Erasing shifts the indices, so it waits until the groups are done with; the next pass must
    // not count deleted rules as cover.
    std::erase_if(rules_, [&](const WorkingRule& r) {
      return std::find(collected_.begin(), collected_.end(), r.id) != collected_.end();
    });
    collected_.clear();
    return {};
  }

  // Pass 2: auto rules inside which every live rule names the same payee.
  Result<void> covered_rules() {
    std::vector<std::string> lower(rules_.size());
    for (std::size_t i = 0; i < rules_.size(); ++i) lower[i] = platform::to_lower(rules_[i].pattern);
    std::vector<std::size_t> order(rules_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Longest first, so a rule is judged while the shorter ones that may cover it are still live.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return rules_[a].pattern.size() > rules_[b].pattern.size();
    });
    std::vector<bool> live(rules_.size(), true);
    for (std::size_t i : order) {
      if (!rules_[i].is_auto) continue;
      bool covered = false;
      bool agree = true;
      for (std::size_t j = 0; j < rules_.size() && agree; ++j) {
        // Skipping dead rules keeps one of two equal patterns: the first goes because the second
        // covers it, then the second finds the first dead and stays.
        if (j == i || !live[j] || !contains(lower[i], lower[j])) continue;
        covered = true;
        // One disagreement ends the scan and saves the rule. With "bluemoor" for one payee and
        // "market" for another, "bluemoor market 20931" stays, whichever of the two it agrees
        // with.
        agree = equals_ignoring_ascii_case(rules_[j].canonical, rules_[i].canonical);
      }
      if (!covered || !agree) continue;
      QTRY(conn_.execute(kDelete, {rules_[i].id}));
      live[i] = false;
      ++summary_.deleted;
    }
    std::vector<WorkingRule> kept;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (live[i]) kept.push_back(std::move(rules_[i]));
    }
    rules_ = std::move(kept);
    return {};
  }

  // The leading words `pattern` shares with each member after the first, as
  // a stretch of the first member's text; empty when some member shares none.
  std::string common_prefix(const std::vector<std::size_t>& members) const {
    std::string prefix = rules_[members.front()].pattern;
    for (std::size_t k = 1; k < members.size(); ++k) {
      const std::vector<std::string_view> ours = rule_words(prefix);
      const std::vector<std::string_view> theirs = rule_words(rules_[members[k]].pattern);
      std::size_t shared = 0;
      while (shared < ours.size() && shared < theirs.size() &&
             equals_ignoring_ascii_case(ours[shared], theirs[shared])) {
        ++shared;
      }
      if (shared == 0) return {};
      // The word views point into `prefix`, so the text between the first and last shared word is
      // kept as written. The new string is built before the assignment replaces the text they
      // point into.
      const char* begin = ours.front().data();
      const char* end = ours[shared - 1].data() + ours[shared - 1].size();
      prefix = std::string(begin, end);
    }
    return prefix;
  }

  // Pass 3: auto rules for one payee that share their leading words.
  Result<void> shared_leading_words() {
    Groups groups;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (!rules_[i].is_auto) continue;
      const std::vector<std::string_view> words = rule_words(rules_[i].pattern);
      if (words.empty()) continue;
      // Grouping by first word means members share at least that one; how many more they share is
      // worked out below.
      groups[{platform::to_lower(rules_[i].canonical), platform::to_lower(words.front())}].push_back(i);
    }
    for (const auto* members : with_two_or_more(groups)) {
      const std::string prefix = common_prefix(*members);
      const std::vector<std::string_view> words = rule_words(prefix);
      const bool has_long_word = std::any_of(words.begin(), words.end(), [](std::string_view w) {
        return alphabetic_count(w) >= kMinLettersInSomeWord;
      });
      if (words.size() < kMinSharedWords || !is_usable_rule_pattern(prefix) || !has_long_word) continue;
      QTRY(settle(*members, prefix, Deletes::kNow));
    }
    return {};
  }

  db::Connection& conn_;
  std::vector<WorkingRule> rules_;  // id order
  std::vector<std::int64_t> collected_;
  PayeeRuleCleanupSummary summary_;
};

}  // namespace

// The member check catches what the two pattern checks miss. Merging "bluemoor market 20931 0042"
// (26 characters) into "bluemoor market" (15) would, at equal priority, hand its texts to another
// payee's "market 20931 0042" (17), which is longer than the merged pattern but lost to the
// member.
bool merge_would_conflict(const std::vector<WorkingRule>& rules, const std::vector<std::size_t>& members,
                          std::string_view pattern, std::string_view canonical) {
  const std::string p = platform::to_lower(pattern);
  std::vector<std::string> member_patterns;
  member_patterns.reserve(members.size());
  for (std::size_t m : members) member_patterns.push_back(platform::to_lower(rules[m].pattern));
  for (const WorkingRule& s : rules) {
    if (equals_ignoring_ascii_case(s.canonical, canonical)) continue;
    const std::string sp = platform::to_lower(s.pattern);
    if (contains(sp, p) || contains(p, sp)) return true;
    for (const std::string& mp : member_patterns) {
      if (contains(mp, sp)) return true;
    }
  }
  return false;
}

Result<PayeeRuleCleanupSummary> consolidate_payee_rules(db::Connection& conn) {
  std::vector<WorkingRule> rules = QTRY(conn.query_map(kLoad, {}, [](const db::Row& r) {
    return WorkingRule{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                       r.get<std::int64_t>(3) != 0};
  }));
  return Consolidation(conn, std::move(rules)).run();
}

}  // namespace quillora::services::payee_rules
