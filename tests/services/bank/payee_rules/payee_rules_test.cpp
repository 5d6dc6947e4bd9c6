#include "services/bank/payee_rules/payee_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/access.h"
#include "services/bank/payee_rules/rule_pattern.h"
#include "support/ledger_fixture.h"

namespace quillora::services::payee_rules {
namespace {

TEST(RulePattern, DeriveDropsOnlyTrailingReferenceNumbers) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"BLUEMOOR MARKET 20931 0042", "BLUEMOOR MARKET"},
      {"CAFE 7 SQ 123", "CAFE 7 SQ"},
      {"POS 4411 BLUEMOOR", "POS 4411 BLUEMOOR"},
      {"BLUEMOOR X12345", "BLUEMOOR"},
      {"ROUTE 66 DINER 12", "ROUTE 66 DINER 12"},
      {"  A  B\t1234 ", "A  B"},  // inner spacing as written, outer spaces gone
      {"12345", ""},
      {"", ""},
      {"   ", ""},
      {"AB12C34D", ""},  // four digits in one word
      {"ABC 12A", "ABC 12A"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_rule_pattern(c.in), c.out) << c.in;
}

TEST(RulePattern, UsableNeedsFiveBytesALetterAndNoGenericWord) {
  const struct {
    std::string in;
    bool usable;
  } cases[] = {
      {"BLUEMOOR", true}, {"ABCD", false},     {"12345", false},  {"Deposit", false}, {"WITHDRAWAL", false},
      {"(unknown)", false}, {"caf\xC3\xA9", true},  // 5 bytes, 4 characters
      {"\xC3\xA9\xC3\xA9\xC3\xA9", true},           // 6 bytes, letters beyond ASCII
      {" abcd", true},  // not trimmed: the space counts toward the 5 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_rule_pattern(c.in), c.usable) << c.in;
  EXPECT_TRUE(equals_ignoring_ascii_case("BlueMoor", "bluemoor"));
  EXPECT_FALSE(equals_ignoring_ascii_case("CAF\xC3\x89", "caf\xC3\xA9"));  // É and é differ
}

class PayeeRulesTest : public testing::LedgerTest {
 protected:
  int64_t rule(std::string_view pattern, std::string_view canonical, int priority = 0, bool is_auto = false,
               std::string_view type = "contains") {
    return insert(
        "INSERT INTO payee_rules (match_pattern, match_type, canonical_payee, priority, is_auto) VALUES (?1, ?2, ?3, "
        "?4, ?5)",
        {pattern, type, canonical, priority, is_auto});
  }
  // Every lookup is asked both ways: alone, and in a list with texts of its
  // own, where the answer must be the same.
  std::string lookup(std::string_view text) {
    auto r = db::with_conn(db(), [&](db::Connection& c) { return lookup_payee_rule(c, text); });
    EXPECT_TRUE(r.ok());
    const std::string alone = r.ok() ? *r : std::string("<error>");
    auto many = db::with_conn(db(), [&](db::Connection& c) {
      return lookup_payee_rules(c, {"UNMATCHED FILLER 1", std::string(text), "zz filler"});
    });
    EXPECT_TRUE(many.ok());
    if (many.ok()) {
      EXPECT_EQ(many->at(std::string(text)), alone) << "in a list: " << text;
    }
    return alone;
  }
  bool learn(std::string_view bank, std::string_view chosen) {
    auto r = db::with_conn_mut(db(), [&](db::Connection& c) { return learn_payee_rule(c, bank, chosen); });
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() && *r;
  }
  std::vector<std::string> rules() {
    auto r = db::with_conn(db(), [](db::Connection& c) {
      return c.query_map("SELECT match_pattern || ' -> ' || canonical_payee || (CASE is_auto WHEN 1 THEN ' (auto)' "
                         "ELSE '' END) FROM payee_rules ORDER BY id",
                         {}, [](const db::Row& row) { return row.get<std::string>(0); });
    });
    return r.ok() ? *r : std::vector<std::string>{};
  }
  int64_t pending(std::string_view payee, std::optional<std::string> raw, std::optional<int64_t> category = {},
                  std::optional<int64_t> account = {}) {
    return insert(
        "INSERT INTO transactions (account_id, date, payee, amount, category_id, source, status, "
        "bank_transaction_id, raw_bank_description) VALUES (?1, '2024-03-01', ?2, -1, ?3, 'imported', 'uncleared', "
        "'fit-' || ?2, ?4)",
        {account.value_or(account_), payee, category, raw});
  }
  std::string payee_of(int64_t id) { return *query_text("SELECT payee FROM transactions WHERE id = ?1", {id}); }
  std::optional<int64_t> category_of(int64_t id) {
    return query<std::optional<int64_t>>("SELECT category_id FROM transactions WHERE id = ?1", {id});
  }
  int64_t account_ = add_account("Checking");
};

TEST_F(PayeeRulesTest, LookupTrimsAndLeavesBlankTextsAsTheyCame) {
  EXPECT_EQ(lookup(""), "");
  EXPECT_EQ(lookup("   "), "   ");
  EXPECT_EQ(lookup("  Bluemoor Market  "), "Bluemoor Market");
}

TEST_F(PayeeRulesTest, LookupMatchesContainmentWithoutAsciiCase) {
  rule("bluemoor", "Bluemoor");
  EXPECT_EQ(lookup("POS BLUEMOOR MKT"), "Bluemoor");
  // The text side is lower-cased with full Unicode rules: É in the text meets é in the pattern.
  rule("caf\xC3\xA9 noir", "Cafe Noir");
  EXPECT_EQ(lookup("CAF\xC3\x89 NOIR 12"), "Cafe Noir");
}

// The pattern passes the same full lowering as the text, so a rule written in
// capitals of any script matches; ASCII-only patterns answer as they always did.
TEST_F(PayeeRulesTest, LookupLowersThePatternInEveryScript) {
  rule("CAF\xC3\x89 ROYAL", "Caf\xC3\xA9 Royal");
  rule("Z\xC3\x9CRICH", "Zurich Insurance");
  rule("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "Sofia");  // ΣΟΦΙΑ
  rule("MARKET", "Market");
  EXPECT_EQ(lookup("CAF\xC3\x89 ROYAL 5678"), "Caf\xC3\xA9 Royal");
  EXPECT_EQ(lookup("caf\xC3\xA9 royal"), "Caf\xC3\xA9 Royal");
  EXPECT_EQ(lookup("Z\xC3\x9CRICH VERSICHERUNG"), "Zurich Insurance");
  EXPECT_EQ(lookup("z\xC3\xbcrich versicherung"), "Zurich Insurance");
  EXPECT_EQ(lookup("BAKERY \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91 12"), "Sofia");
  EXPECT_EQ(lookup("bluemoor market 7"), "Market");
  EXPECT_EQ(lookup("CAFE ROYAL"), "CAFE ROYAL");  // no accent, no match
}

TEST_F(PayeeRulesTest, LearnedRuleInAnotherScriptRenamesTheNextRow) {
  EXPECT_TRUE(learn("CAF\xC3\x89 ROYAL 5678", "Caf\xC3\xA9 Royal"));
  EXPECT_EQ(rules(), std::vector<std::string>{"CAF\xC3\x89 ROYAL -> Caf\xC3\xA9 Royal (auto)"});
  EXPECT_EQ(lookup("CAF\xC3\x89 ROYAL 9911"), "Caf\xC3\xA9 Royal");
  // Asked again, the rules already give the name: nothing more is learned.
  EXPECT_FALSE(learn("CAF\xC3\x89 ROYAL 5678", "Caf\xC3\xA9 Royal"));
}

TEST_F(PayeeRulesTest, LookupTreatsPercentUnderscoreAndBackslashLiterally) {
  rule("100%", "Hundred");
  rule("A_B", "Underscore");
  rule("X\\Y", "Backslash");
  EXPECT_EQ(lookup("SAVE 100% NOW"), "Hundred");
  EXPECT_EQ(lookup("SAVE 1000 NOW"), "SAVE 1000 NOW");
  EXPECT_EQ(lookup("AXB"), "AXB");
  EXPECT_EQ(lookup("A_B"), "Underscore");
  EXPECT_EQ(lookup("X\\Y"), "Backslash");
  EXPECT_EQ(lookup("XY"), "XY");
}

TEST_F(PayeeRulesTest, LookupRanksByPriorityThenLengthInCharactersThenId) {
  rule("MARKET", "By priority", 5);
  rule("BLUEMOOR MARKET", "By length", 0);
  EXPECT_EQ(lookup("BLUEMOOR MARKET 20931"), "By priority");
  exec("UPDATE payee_rules SET priority = 0");
  EXPECT_EQ(lookup("BLUEMOOR MARKET 20931"), "By length");
  rule("BLUEMOOR MARKET", "Later id");
  EXPECT_EQ(lookup("BLUEMOOR MARKET 20931"), "By length");
  // Characters, not bytes: "ééé" (6 bytes) is shorter than "abcd".
  rule("\xC3\xA9\xC3\xA9\xC3\xA9", "Three");
  rule("abcd", "Four");
  EXPECT_EQ(lookup("\xC3\xA9\xC3\xA9\xC3\xA9 abcd"), "Four");
  rule("zz", "Negative", -1, false);
  rule("z", "Learned", 0, true);
  EXPECT_EQ(lookup("zz"), "Learned");
}

TEST_F(PayeeRulesTest, LookupOfManyAnswersEachTextAsItCame) {
  rule("BLUEMOOR", "Bluemoor");
  rule("caf\xC3\xA9", "Cafe", 2);
  const std::vector<std::string> texts{"POS BLUEMOOR 1", "  pos bluemoor 1 ", "POS BLUEMOOR 1", "   ", "",
                                       "CAF\xC3\x89 BLUEMOOR", "NO RULE HERE ", "BAD \xFF BLUEMOOR",
                                       std::string("NUL\0BLUEMOOR", 12)};
  auto r = db::with_conn(db(), [&](db::Connection& c) { return lookup_payee_rules(c, texts); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), texts.size() - 1);  // the repeated text once
  for (const std::string& text : texts) EXPECT_EQ(r->at(text), lookup(text)) << text;
  EXPECT_EQ(r->at("  pos bluemoor 1 "), "Bluemoor");
  EXPECT_EQ(r->at("   "), "   ");
  EXPECT_EQ(r->at("CAF\xC3\x89 BLUEMOOR"), "Cafe");
  EXPECT_EQ(r->at("NO RULE HERE "), "NO RULE HERE");
  EXPECT_EQ(r->at("BAD \xFF BLUEMOOR"), "Bluemoor");
}

TEST_F(PayeeRulesTest, LookupIgnoresOtherMatchTypes) {
  rule("BLUEMOOR", "Exact", 9, false, "exact");
  rule("BLUEMOOR", "Regex", 9, false, "regex");
  rule("BLUEMOOR", "Starts", 9, false, "starts_with");
  EXPECT_EQ(lookup("BLUEMOOR"), "BLUEMOOR");
}

TEST_F(PayeeRulesTest, LearningFollowsItsSteps) {
  const struct {
    std::string bank, chosen;
    bool learns;
    std::string pattern;  // recorded, when learned
  } cases[] = {
      {"BLUEMOOR MARKET 20931 0042", "Bluemoor Market", true, "BLUEMOOR MARKET"},
      {"CHECK 1234", "Rent", true, "CHECK 1234"},        // shortened text generic
      {"DEPOSIT 55512", "Employer Payroll", true, "DEPOSIT 55512"},
      {"Deposit", "Employer", false, ""},                // generic bank text
      {"AB 12345", "Abbot", true, "AB 12345"},           // shortened under 5 bytes
      {"12345", "Landlord", true, "12345"},              // shortened empty: whole text, no letter needed
      {"PINE", "Pine Cafe", false, ""},                  // under 5 bytes
      {" Harbor ", "Harbor", false, ""},                 // equal once trimmed
      {"HARBOR", "", false, ""},
      {"SUNPATH", "SUNPATH 1", true, "SUNPATH"},
      {"NORTHWIND", "northwind", true, "NORTHWIND"},     // a case difference counts
  };
  for (const auto& c : cases) {
    exec("DELETE FROM payee_rules");
    EXPECT_EQ(learn(c.bank, c.chosen), c.learns) << c.bank;
    if (c.learns) {
      EXPECT_EQ(rules(), (std::vector<std::string>{c.pattern + " -> " + c.chosen + " (auto)"})) << c.bank;
    } else {
      EXPECT_TRUE(rules().empty()) << c.bank;
    }
  }
}

TEST_F(PayeeRulesTest, LearningRespectsWhatTheRulesAlreadySay) {
  rule("BLUEMOOR", "Bluemoor");
  EXPECT_FALSE(learn("BLUEMOOR 20931", "Bluemoor"));  // the lookup gives it already
  // A user rule with the same pattern in any case is never changed.
  exec("DELETE FROM payee_rules");
  rule("bluemoor market", "Someone");
  EXPECT_FALSE(learn("BLUEMOOR MARKET 1234", "Other"));
  EXPECT_EQ(rules(), (std::vector<std::string>{"bluemoor market -> Someone"}));
  // An auto rule for another payee keeps it.
  exec("DELETE FROM payee_rules");
  rule("BLUEMOOR MARKET", "Bluemoor Grocery", 0, true);
  EXPECT_FALSE(learn("BLUEMOOR MARKET 1234", "Bluemoor"));
  EXPECT_EQ(rules(), (std::vector<std::string>{"BLUEMOOR MARKET -> Bluemoor Grocery (auto)"}));
}

TEST_F(PayeeRulesTest, LearningReCasesAnAutoRuleAndItsPendingImports) {
  rule("BLUEMOOR MARKET", "Bluemoor", 0, true);
  const int64_t cat = add_category("Food");
  const int64_t follows = pending("bluemoor", "BLUEMOOR MARKET 77", cat);
  const int64_t typed = pending("Bluemoor Deli", "BLUEMOOR MARKET 78");
  const int64_t no_raw = pending("Bluemoor", std::nullopt);
  // The lookup gives "Bluemoor", the choice differs only in case: learning goes on.
  EXPECT_TRUE(learn("BLUEMOOR MARKET 20931", "BLUEMOOR"));
  EXPECT_EQ(rules(), (std::vector<std::string>{"BLUEMOOR MARKET -> BLUEMOOR (auto)"}));
  EXPECT_EQ(payee_of(follows), "BLUEMOOR");
  EXPECT_EQ(category_of(follows), cat);
  EXPECT_EQ(payee_of(typed), "Bluemoor Deli");
  EXPECT_EQ(payee_of(no_raw), "Bluemoor");
}

TEST_F(PayeeRulesTest, PruningDropsLongerLearnedFormsUnlessAnotherPayeeSitsInside) {
  rule("BLUEMOOR MARKET DOWNTOWN", "Bluemoor", 0, true);
  rule("BLUEMOOR MARKET 209", "Bluemoor", 0, true);
  EXPECT_TRUE(learn("BLUEMOOR MARKET 55555", "bluemoor"));
  EXPECT_EQ(rules(), (std::vector<std::string>{"BLUEMOOR MARKET -> bluemoor (auto)"}));

  exec("DELETE FROM payee_rules");
  rule("BLUEMOOR MARKET DOWNTOWN", "Bluemoor", 0, true);
  rule("BLUEMOOR MARKET 209", "Bluemoor", 0, true);
  rule("DOWNTOWN", "Downtown Deli");
  rule("BLUEMOOR MARKET PLAZA", "Bluemoor");  // a user rule is never pruned
  EXPECT_TRUE(learn("BLUEMOOR MARKET 55555", "bluemoor"));
  EXPECT_EQ(rules(), (std::vector<std::string>{"BLUEMOOR MARKET DOWNTOWN -> Bluemoor (auto)", "DOWNTOWN -> Downtown Deli",
                                               "BLUEMOOR MARKET PLAZA -> Bluemoor",
                                               "BLUEMOOR MARKET -> bluemoor (auto)"}));
}

TEST_F(PayeeRulesTest, ReapplyRederivesFromTheRawTextAndClearsChangedCategories) {
  const int64_t cat = add_category("Food");
  rule("BLUEMOOR", "Bluemoor");
  const int64_t changes = pending("Typed By Hand", "BLUEMOOR MKT 1", cat);
  const int64_t same = pending("Bluemoor", "BLUEMOOR MKT 2", cat);
  const int64_t raw_only = pending("Whatever", "  Plain Raw  ", cat);
  const int64_t no_raw = pending("Kept", std::nullopt, cat);
  const int64_t accepted = insert(
      "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id, "
      "raw_bank_description) VALUES (?1, '2024-03-01', 'Old', -1, 'matched', 'cleared', 'fit-x', 'BLUEMOOR 9')",
      {account_});
  ASSERT_TRUE(db::with_conn_mut(db(), [](db::Connection& c) { return reapply_payee_rules(c); }).ok());
  EXPECT_EQ(payee_of(changes), "Bluemoor");
  EXPECT_EQ(category_of(changes), std::nullopt);
  EXPECT_EQ(category_of(same), cat);
  EXPECT_EQ(payee_of(raw_only), "Plain Raw");
  EXPECT_EQ(payee_of(no_raw), "Kept");
  EXPECT_EQ(payee_of(accepted), "Old");
}

TEST_F(PayeeRulesTest, AccountPassLooksUpTheCurrentPayeeAndCategorises) {
  const int64_t other = add_account("Savings", "savings");
  const int64_t food = add_category("Food");
  insert("INSERT INTO transactions (account_id, date, payee, amount, category_id) VALUES (?1, '2023-01-01', "
         "'Bluemoor', -1, ?2)",
         {account_, food});
  rule("BLUEMOOR", "Bluemoor");
  const int64_t renamed = pending("POS BLUEMOOR 1", std::nullopt);
  const int64_t excepted = pending("POS BLUEMOOR 2", std::nullopt);
  const int64_t elsewhere = pending("POS BLUEMOOR 3", std::nullopt, std::nullopt, other);
  ASSERT_TRUE(db::with_conn_mut(db(), [&](db::Connection& c) {
                return reapply_rules_to_account_pending(c, account_, excepted);
              }).ok());
  EXPECT_EQ(payee_of(renamed), "Bluemoor");
  EXPECT_EQ(category_of(renamed), food);
  EXPECT_EQ(payee_of(excepted), "POS BLUEMOOR 2");
  EXPECT_EQ(payee_of(elsewhere), "POS BLUEMOOR 3");
}

// A pass that learns rule after rule keeps its lookups; each learned pattern
// forgets only the texts it occurs in, and the runs answer as one-off passes.
TEST_F(PayeeRulesTest, KeptLookupsForgetOnlyWhatALearnedPatternTouches) {
  const int64_t bluemoor = pending("POS BLUEMOOR 1", std::nullopt);
  const int64_t corner = pending("CORNER DELI 77", std::nullopt);
  AccountPendingReapply pass(account_);
  ASSERT_TRUE(db::with_conn_mut(db(), [&](db::Connection& c) { return pass.run(c); }).ok());
  EXPECT_EQ(payee_of(bluemoor), "POS BLUEMOOR 1");
  EXPECT_EQ(payee_of(corner), "CORNER DELI 77");

  rule("BLUEMOOR", "Bluemoor", 0, true);
  rule("CORNER DELI", "Corner Deli", 0, true);
  // Told of one pattern only: the other text keeps its earlier answer.
  pass.rule_learned("bluemoor");
  ASSERT_TRUE(db::with_conn_mut(db(), [&](db::Connection& c) { return pass.run(c); }).ok());
  EXPECT_EQ(payee_of(bluemoor), "Bluemoor");
  EXPECT_EQ(payee_of(corner), "CORNER DELI 77");
  pass.rule_learned("Corner Deli");
  ASSERT_TRUE(db::with_conn_mut(db(), [&](db::Connection& c) { return pass.run(c); }).ok());
  EXPECT_EQ(payee_of(corner), "Corner Deli");

  EXPECT_TRUE(lookup_may_see_pattern("  Z\xC3\x9CRICH VERSICHERUNG ", "z\xC3\xbcrich"));
  EXPECT_FALSE(lookup_may_see_pattern("ZURICH", "z\xC3\xbcrich"));
}

}  // namespace
}  // namespace quillora::services::payee_rules
