/*
 * Checks the clean-up that reduces automatic payee rules to fewer, more general ones. Pass one
 * merges rules whose patterns derive to the same text, pass two deletes rules that a broader one
 * for the same payee covers, and pass three merges rules that share their leading words. A merge
 * or deletion is held back when a rule for another payee overlaps. Rules made by the user are
 * never changed here, but they can block a merge or survive in place of the automatic ones. Tests
 * add rules, run consolidate once and compare the counts and the remaining rules.
 */
#include "services/bank/payee_rules/consolidation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/access.h"
#include "support/ledger_fixture.h"

namespace quillora::services::payee_rules {
namespace {

// Rules are added through auto_rule or user_rule, which differ only in the is_auto flag. The order
// of adding matters, because rules are listed, and duplicates resolved, by id.
class Consolidation : public testing::LedgerTest {
 protected:
  void auto_rule(std::string_view pattern, std::string_view canonical) { add(pattern, canonical, true); }
  void user_rule(std::string_view pattern, std::string_view canonical, std::string_view type = "contains") {
    add(pattern, canonical, false, type);
  }
  // Runs the whole clean-up in one transaction. On failure it returns -1 for both counts, which no
  // test expects, so the summary check fails too.
  PayeeRuleCleanupSummary consolidate() {
    auto r = db::with_transaction(db(), [](db::Connection& c) { return consolidate_payee_rules(c); });
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : PayeeRuleCleanupSummary{-1, -1};
  }
  std::vector<std::string> rules() {
    auto r = db::with_conn(db(), [](db::Connection& c) {
      return c.query_map("SELECT match_pattern || ' -> ' || canonical_payee FROM payee_rules ORDER BY id", {},
                         [](const db::Row& row) { return row.get<std::string>(0); });
    });
    return r.ok() ? *r : std::vector<std::string>{};
  }

 private:
  void add(std::string_view pattern, std::string_view canonical, bool is_auto, std::string_view type = "contains") {
    insert("INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, is_auto) VALUES (?1, ?2, ?3, ?4)",
           {pattern, type, canonical, is_auto});
  }
};

using Rules = std::vector<std::string>;

void expect_summary(const PayeeRuleCleanupSummary& s, int64_t rewritten, int64_t deleted) {
  EXPECT_EQ(s.rewritten, rewritten);
  EXPECT_EQ(s.deleted, deleted);
}

// The first call runs on an empty table. The second has two identical user rules, which pass two
// would reduce to one if they were automatic.
TEST_F(Consolidation, NothingToDoWithoutAutoRules) {
  expect_summary(consolidate(), 0, 0);
  user_rule("HARBORLEAF CAFE 1", "Harborleaf");
  user_rule("HARBORLEAF CAFE 1", "Harborleaf");  // a duplicate user rule stays
  expect_summary(consolidate(), 0, 0);
  EXPECT_EQ(rules().size(), 2u);
}

// One of the two rules is rewritten to the shared pattern and the other deleted, hence one of
// each.
TEST_F(Consolidation, PassOneMergesRulesWithTheSameDerivedPattern) {
  auto_rule("HARBORLEAF CAFE 12345", "Harborleaf");
  auto_rule("HARBORLEAF CAFE 67890", "Harborleaf");
  expect_summary(consolidate(), 1, 1);
  EXPECT_EQ(rules(), (Rules{"HARBORLEAF CAFE -> Harborleaf"}));
}

TEST_F(Consolidation, PassOneLeavesAGroupAnotherPayeeOverlaps) {
  auto_rule("HARBORLEAF CAFE 12345", "Harborleaf");
  auto_rule("HARBORLEAF CAFE 67890", "Harborleaf");
  // Written in lower case to show that the overlap is found regardless of case. Merging would give
  // two payees the same pattern.
  user_rule("harborleaf cafe", "Coffee House");
  expect_summary(consolidate(), 0, 0);
  EXPECT_EQ(rules().size(), 3u);
}

TEST_F(Consolidation, PassOneKeepsAnExistingRuleForTheSamePayeeAsSurvivor) {
  auto_rule("HARBORLEAF CAFE 12345", "Harborleaf");
  auto_rule("HARBORLEAF CAFE 67890", "Harborleaf");
  user_rule("Harborleaf Cafe", "HARBORLEAF");
  // The user's rule already has the derived pattern, so nothing needs rewriting and both automatic
  // rules go. Pattern and payee are matched ignoring case, and the survivor keeps its own
  // spelling.
  expect_summary(consolidate(), 0, 2);
  EXPECT_EQ(rules(), (Rules{"Harborleaf Cafe -> HARBORLEAF"}));
}

TEST_F(Consolidation, PassTwoDeletesCoveredRulesUnlessAnotherPayeeCovers) {
  auto_rule("TANVIK MKTPLACE PMTS", "Tanvik");
  user_rule("tanvik", "Tanvik");
  // The longer pattern contains "tanvik", so what it matches is also matched by the user's rule
  // with the same payee.
  expect_summary(consolidate(), 0, 1);
  EXPECT_EQ(rules(), (Rules{"tanvik -> Tanvik"}));

  exec("DELETE FROM payee_rules");
  auto_rule("TANVIK MKTPLACE PMTS", "Tanvik");
  user_rule("tanvik", "Tanvik");
  user_rule("mktplace", "Marketplace Inc");
  // "mktplace" also lies inside the automatic rule's pattern but leads to another payee. Without
  // the specific rule, the two broad ones would disagree on such a text, so it is kept.
  expect_summary(consolidate(), 0, 0);
  EXPECT_EQ(rules().size(), 3u);
}

TEST_F(Consolidation, PassTwoKeepsOneOfTwoIdenticalRules) {
  // "ZZZZ 1234" derives to "ZZZZ": too short to be usable, so pass 1 leaves them.
  auto_rule("ZZZZ 1234", "Zed");
  auto_rule("ZZZZ 1234", "Zed");
  expect_summary(consolidate(), 0, 1);
  EXPECT_EQ(rules(), (Rules{"ZZZZ 1234 -> Zed"}));
  EXPECT_EQ(query_int("SELECT id FROM payee_rules"), 2);  // the lower id went first
}

// The store numbers and towns differ, so the derived patterns do too and pass one finds no group.
// The words before the first difference are the same and become the new pattern.
TEST_F(Consolidation, PassThreeMergesSharedLeadingWords) {
  auto_rule("PINEWAY FUEL 5744 RIVERTON", "Pineway");
  auto_rule("PINEWAY FUEL 1120 LAKEMONT", "Pineway");
  expect_summary(consolidate(), 1, 1);
  EXPECT_EQ(rules(), (Rules{"PINEWAY FUEL -> Pineway"}));
}

// The Pineway rules share only one leading word. The other pair shares two, but neither "AB" nor
// "CD" has three letters, so neither pair is merged.
TEST_F(Consolidation, PassThreeNeedsTwoWordsAndOneOfThreeLetters) {
  auto_rule("PINEWAY NORTH 5744 A", "Pineway");
  auto_rule("PINEWAY SOUTH 1120 B", "Pineway");
  auto_rule("AB CD 5744 RIVER", "Abcd");
  auto_rule("AB CD 1120 LAKE", "Abcd");
  expect_summary(consolidate(), 0, 0);
  EXPECT_EQ(rules().size(), 4u);
}

TEST_F(Consolidation, OtherMatchTypesTakeNoPart) {
  auto_rule("HARBORLEAF CAFE 12345", "Harborleaf");
  auto_rule("HARBORLEAF CAFE 67890", "Harborleaf");
  user_rule("harborleaf cafe", "Coffee House", "exact");  // would conflict as a 'contains' rule
  expect_summary(consolidate(), 1, 1);
  EXPECT_EQ(rules(), (Rules{"HARBORLEAF CAFE -> Harborleaf", "harborleaf cafe -> Coffee House"}));
}

TEST_F(Consolidation, ConflictTestLooksInsideMembersPatterns) {
  std::vector<WorkingRule> list = {{1, "HARBORLEAF CAFE 12345", "Harborleaf", true},
                                   {2, "HARBORLEAF CAFE 67890", "Harborleaf", true},
                                   {3, "12345", "Numbers", false}};
  // The members are given by index into the list. "12345" is not part of the new pattern, only of
  // the first member's old one, and that is enough for a conflict.
  EXPECT_TRUE(merge_would_conflict(list, {0, 1}, "HARBORLEAF CAFE", "harborleaf"));
  list[2].canonical = "HARBORLEAF";
  // With the payee the same apart from case, the overlapping rule no longer counts as a conflict.
  EXPECT_FALSE(merge_would_conflict(list, {0, 1}, "HARBORLEAF CAFE", "harborleaf"));
}

}  // namespace
}  // namespace quillora::services::payee_rules
