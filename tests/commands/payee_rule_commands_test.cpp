// The payee-rule commands: validation order, duplicates by ASCII case, the
// list's order, not-found texts, and the re-run over pending imports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands/matching_fixture.h"
#include "state/app_state.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::Answer;

class PayeeRuleCommands : public testing::MatchingTest {
 protected:
  json create(std::string pattern, std::string canonical, int priority = 0) {
    return ok("create_payee_rule", json{{"pattern", pattern}, {"canonical", canonical}, {"priority", priority}});
  }
  std::string create_error(std::string pattern, std::string canonical) {
    return call("create_payee_rule", json{{"pattern", pattern}, {"canonical", canonical}, {"priority", 0}}).error();
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const json& r : ok("list_payee_rules")) out.push_back(r["matchPattern"].get<std::string>());
    return out;
  }
};

TEST_F(PayeeRuleCommands, CreateAndUpdateCheckTextsInOrderBeforeTheLedger) {
  state::AppState closed_state;
  testing::CommandCaller closed(&closed_state);
  const json args[] = {json{{"pattern", "   "}, {"canonical", ""}, {"priority", 0}},
                       json{{"pattern", "Bluemoor"}, {"canonical", "  "}, {"priority", 0}},
                       json{{"pattern", "Bluemoor"}, {"canonical", "B"}, {"priority", 0}}};
  const char* expected[] = {"Validation error: Pattern cannot be empty",
                            "Validation error: Canonical payee cannot be empty", "Not initialized: Database not open"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(closed.call("create_payee_rule", args[i]).error(), expected[i]);
    json with_id = args[i];
    with_id["id"] = 1;
    EXPECT_EQ(closed.call("update_payee_rule", with_id).error(), expected[i]);
  }
  EXPECT_EQ(create_error("   ", ""), "Validation error: Pattern cannot be empty");
  EXPECT_EQ(ok("list_payee_rules"), json::array());
}

TEST_F(PayeeRuleCommands, CreateStoresTrimmedUserRulesAndRefusesNocaseDuplicates) {
  const json made = create("  Bluemoor Market ", " Bluemoor ", 3);
  EXPECT_EQ(made["matchPattern"], "Bluemoor Market");
  EXPECT_EQ(made["canonicalPayee"], "Bluemoor");
  EXPECT_EQ(made["matchType"], "contains");
  EXPECT_EQ(made["priority"], 3);
  EXPECT_EQ(made["isAuto"], false);
  EXPECT_TRUE(made["createdAt"].is_string());
  // Keys in wire order, in the raw answer.
  const testing::Answer raw = call("create_payee_rule", json{{"pattern", "Order"}, {"canonical", "O"}, {"priority", 0}});
  std::size_t at = 0;
  for (const char* key : {"\"id\"", "\"matchPattern\"", "\"matchType\"", "\"canonicalPayee\"", "\"priority\"",
                          "\"isAuto\"", "\"createdAt\""}) {
    const std::size_t found = raw.json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << raw.json;
    at = found;
  }

  EXPECT_EQ(create_error("bluemoor market", "X"), "Validation error: A rule with this pattern already exists");
  insert("INSERT INTO payee_rules (match_pattern, match_type, canonical_payee) VALUES ('Sunpath', 'exact', 'S')");
  EXPECT_EQ(create("SUNPATH", "Sunpath")["matchType"], "contains");  // an exact rule does not block it
}

TEST_F(PayeeRuleCommands, UpdateChecksDuplicatesBeforeTheRowAndAnswersTheStoredRule) {
  const int64_t a = create("Bluemoor", "B")["id"];
  create("Harbor", "H");
  const json renamed = ok("update_payee_rule", json{{"id", a}, {"pattern", "BLUEMOOR"}, {"canonical", "Bee"}, {"priority", 2}});
  EXPECT_EQ(renamed["matchPattern"], "BLUEMOOR");
  EXPECT_EQ(renamed["priority"], 2);
  EXPECT_EQ(call("update_payee_rule", json{{"id", a}, {"pattern", "harbor"}, {"canonical", "X"}, {"priority", 0}}).error(),
            "Validation error: Another rule already uses this pattern");
  EXPECT_EQ(call("update_payee_rule", json{{"id", 999}, {"pattern", "harbor"}, {"canonical", "X"}, {"priority", 0}}).error(),
            "Validation error: Another rule already uses this pattern");
  EXPECT_EQ(call("update_payee_rule", json{{"id", 999}, {"pattern", "new"}, {"canonical", "X"}, {"priority", 0}}).error(),
            "Not found: Payee rule 999");
  EXPECT_EQ(call("delete_payee_rule", json{{"id", 999}}).error(), "Not found: Payee rule 999");
  // A learned rule stays learned when the user edits it.
  const int64_t learned = insert(
      "INSERT INTO payee_rules (match_pattern, canonical_payee, is_auto) VALUES ('PINEWAY FUEL', 'Pineway', 1)");
  EXPECT_EQ(ok("update_payee_rule", json{{"id", learned}, {"pattern", "PINEWAY"}, {"canonical", "P"}, {"priority", 0}})["isAuto"],
            true);
}

TEST_F(PayeeRuleCommands, PriorityTakesTheWholeInt32RangeOnly) {
  EXPECT_EQ(create("Maxed", "M", 2147483647)["priority"], 2147483647);
  EXPECT_EQ(create("Minned", "M", -2147483648)["priority"], -2147483648LL);
  for (const json& p : {json(2147483648LL), json(-2147483649LL), json(1.5)}) {
    const Answer a = call("create_payee_rule", json{{"pattern", "Other"}, {"canonical", "O"}, {"priority", p}});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.json.find("priority"), std::string::npos) << a.json;
  }
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(PayeeRuleCommands, ListsByPriorityThenLengthThenBytes) {
  create("MARKET", "M", 5);
  create("BLUEMOOR MARKET", "B", 0);
  create("apex", "a", 0);
  create("Apex1", "A", 0);
  exec("UPDATE payee_rules SET match_pattern = 'Apex' WHERE match_pattern = 'Apex1'");
  EXPECT_EQ(listed(), (std::vector<std::string>{"MARKET", "BLUEMOOR MARKET", "Apex", "apex"}));
}

TEST_F(PayeeRuleCommands, ChangesReRunTheRulesOverPendingImports) {
  const int64_t food = add_category("Food");
  const int64_t imp = add_pending("2024-03-01", "BLUEMOOR MKT 12", -5, "fit-1", food, std::string("BLUEMOOR MKT 12"));
  const int64_t rule = create("bluemoor", "Bluemoor")["id"];
  EXPECT_EQ(query_text("SELECT payee FROM transactions WHERE id = ?1", {imp}), "Bluemoor");
  EXPECT_EQ(count("category_id IS NOT NULL"), 0);
  exec("UPDATE transactions SET category_id = ?1 WHERE id = ?2", {food, imp});
  ASSERT_TRUE(call("delete_payee_rule", json{{"id", rule}}).ok);
  EXPECT_EQ(query_text("SELECT payee FROM transactions WHERE id = ?1", {imp}), "BLUEMOOR MKT 12");
  EXPECT_EQ(count("category_id IS NOT NULL"), 0);
}

TEST_F(PayeeRuleCommands, CleanupConsolidatesAndReportsItsCounts) {
  EXPECT_EQ(ok("cleanup_payee_rules", json{{"ignored", true}}), json::parse(R"({"rewritten":0,"deleted":0})"));
  const int64_t imp = add_pending("2024-03-01", "x", -5, "fit-1", std::nullopt, std::string("HARBORLEAF CAFE 99"));
  insert("INSERT INTO payee_rules (match_pattern, canonical_payee, is_auto) VALUES ('HARBORLEAF CAFE 12345', 'Harborleaf', 1)");
  insert("INSERT INTO payee_rules (match_pattern, canonical_payee, is_auto) VALUES ('HARBORLEAF CAFE 67890', 'Harborleaf', 1)");
  EXPECT_EQ(ok("cleanup_payee_rules"), json::parse(R"({"rewritten":1,"deleted":1})"));
  EXPECT_EQ(query_text("SELECT payee FROM transactions WHERE id = ?1", {imp}), "Harborleaf");
}

}  // namespace
}  // namespace quillora::commands
