// The account, group and category commands at the JSON boundary: the bound
// bodies, their answers' shapes and the null/absent rules of their arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/captured_log.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

using AccountCommandsTest = testing::DispatchTest;

TEST_F(AccountCommandsTest, CreateAnswersTheWholeAccountInKeyOrder) {
  // The name arrives with blanks around it and is answered trimmed, and the starting balance fills
  // both balance fields. With autoAddImports left out, an investment account gets true, while the
  // credit card further down gets false.
  json a = ok("create_account", R"({"input":{"name":" Brokerage ","accountType":"investment","currentBalance":1000}})");
  // The parsed object loses key order; the answer's text keeps it.
  auto text = call("get_account", R"({"id":)" + std::to_string(a["id"].get<int64_t>()) + "}").json;
  // The id and the timestamp are not fixed here, so the text is compared from the name up to the
  // opening quote of createdAt, and the start of the answer is checked by itself.
  EXPECT_TRUE(text.starts_with(R"({"id":)"));
  EXPECT_NE(text.find(R"("name":"Brokerage","accountType":"investment","institution":null,)"
                      R"("accountNumberMasked":null,"currentBalance":1000,"balanceThroughToday":1000,)"
                      R"("creditLimit":null,"isActive":true,"autoAddImports":true,"sortOrder":0,"groupId":null,)"
                      R"("createdAt":")"),
            std::string::npos)
      << text;

  // An array binds by position instead of by key: the fourth value becomes accountNumberMasked and
  // the sixth creditLimit. A null in a place means the same as leaving the key out.
  json from_array = ok("create_account", R"({"input":["Visa","credit_card",null,"**99",null,2500,null]})");
  EXPECT_EQ(from_array["accountNumberMasked"], "**99");
  EXPECT_EQ(from_array["creditLimit"], 2500);
  EXPECT_EQ(from_array["autoAddImports"], false);
}

TEST_F(AccountCommandsTest, ArgumentsDecodeStrictly) {
  int64_t broker = add_account("Broker", "investment");
  // Numbers are not bent to fit: 1.5 is not cut down to 1, and the string "1" is not read as a
  // number.
  EXPECT_FALSE(call("get_account", R"({"id":1.5})").ok);
  EXPECT_FALSE(call("get_account", R"({"id":"1"})").ok);
  json a = ok("set_account_balance", R"({"accountId":)" + std::to_string(broker) + R"(,"newBalance":100})");
  EXPECT_EQ(a["balanceThroughToday"], 100);
  // An account without a type lock is a normal answer, JSON null, and not an error.
  EXPECT_EQ(call("get_account_type_lock", R"({"id":)" + std::to_string(add_account("Fresh")) + "}").json, "null");
  // The empty list decodes well and is refused by the service. With the ledger closed the same
  // call gets the closed-ledger error instead, as the table below has it.
  EXPECT_EQ(call("reorder_accounts", R"({"accountIds":[]})").error(), "Validation error: No accounts to reorder");
}

// The table binds the account services directly: with no ledger open, a
// function that checks its input first (create_account) still answers its
// check; every other one answers the closed ledger before any check.
TEST(AccountCommandsClosedLedger, AnswerInTheServicesOrder) {
  // create_account has three rows: a wrong type, a blank name and valid input. Only the valid one
  // gets as far as the closed ledger, which puts both checks before it. Type names are
  // case-sensitive, so Checking fails where checking passes.
  static const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"list_accounts", "{}", "Not initialized: Database not open"},
      {"get_account", R"({"id":1})", "Not initialized: Database not open"},
      {"create_account", R"({"input":{"name":"Main","accountType":"Checking"}})",
       "Validation error: Invalid account type: Checking"},
      {"create_account", R"({"input":{"name":" \t","accountType":"checking"}})",
       "Validation error: Account name cannot be empty"},
      {"create_account", R"({"input":{"name":"Main","accountType":"checking"}})", "Not initialized: Database not open"},
      {"update_account", R"({"input":{"id":1}})", "Not initialized: Database not open"},
      {"delete_account", R"({"id":1})", "Not initialized: Database not open"},
      {"set_account_balance", R"({"accountId":1,"newBalance":5})", "Not initialized: Database not open"},
      {"get_account_type_lock", R"({"id":1})", "Not initialized: Database not open"},
      {"reorder_accounts", R"({"accountIds":[]})", "Not initialized: Database not open"},
  };
  // Declared before the caller, which works through a pointer to it.
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  for (const auto& c : cases) {
    // The command name alone would not identify a failing row, because create_account occurs three
    // times, so the arguments are printed too.
    EXPECT_EQ(commands.call(c.name, c.args).error(), c.error) << c.name << " " << c.args;
  }
}

// The group and category services bound the same way: create_category and
// update_category check their input before the ledger, the others answer
// the closed ledger before any check of theirs.
TEST(GroupAndCategoryCommandsClosedLedger, AnswerInTheServicesOrder) {
  // Several rows carry doubtful input, such as a blank group name, an empty id list or a category
  // reassigned to itself. Their closed-ledger answer shows that the ledger is looked at first.
  // create_category and update_category go the other way: a blank name, even a single tab, is
  // refused with no ledger, and so is the capitalised type Expense.
  static const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"list_account_groups", "{}", "Not initialized: Database not open"},
      {"create_account_group", R"({"name":"  "})", "Not initialized: Database not open"},
      {"rename_account_group", R"({"id":1,"name":""})", "Not initialized: Database not open"},
      {"delete_account_group", R"({"id":1})", "Not initialized: Database not open"},
      {"set_account_group", R"({"accountId":1,"groupId":null})", "Not initialized: Database not open"},
      {"move_account_to_group", R"({"accountId":1,"groupId":null,"accountIds":[]})",
       "Not initialized: Database not open"},
      {"reorder_account_groups", R"({"groupIds":[]})", "Not initialized: Database not open"},
      {"list_categories", "{}", "Not initialized: Database not open"},
      {"get_category", R"({"id":1})", "Not initialized: Database not open"},
      {"create_category", R"({"input":{"name":" ","categoryType":"expense"}})",
       "Validation error: Category name cannot be empty"},
      {"create_category", R"({"input":{"name":"Food","categoryType":"Expense"}})",
       "Validation error: Invalid category type: Expense"},
      {"create_category", R"({"input":{"name":"Food","categoryType":"expense"}})", "Not initialized: Database not open"},
      {"update_category", R"({"id":1,"name":"\t"})", "Validation error: Category name cannot be empty"},
      {"update_category", R"({"id":1,"name":"Fuel"})", "Not initialized: Database not open"},
      {"set_category_tax_relevant", R"({"id":1,"taxRelevant":true})", "Not initialized: Database not open"},
      {"delete_category", R"({"id":1})", "Not initialized: Database not open"},
      {"delete_category_with_reassign", R"({"id":1,"reassignTo":1})", "Not initialized: Database not open"},
      {"category_usage", R"({"id":1})", "Not initialized: Database not open"},
  };
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  for (const auto& c : cases) {
    EXPECT_EQ(commands.call(c.name, c.args).error(), c.error) << c.name << " " << c.args;
  }
}

TEST_F(AccountCommandsTest, EachCallRunsInASpanNamedLikeTheCommand) {
  // The capture starts before the call and stops before the lines are read, so they hold the whole
  // span from its first event to its close.
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ok("create_account", R"({"input":{"name":"Main","accountType":"checking"}})");
  log.stop();
  const std::vector<std::string> lines = log.file_lines();
  auto has = [&](std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  };
  // The span name stands before the target, and the text ends at the equals sign because the
  // account id is not fixed.
  EXPECT_TRUE(has(" INFO create_account: quillora_lib::commands::accounts: Created account account_id="))
      << ::testing::PrintToString(lines);
  // This line is written when the span ends, so it shows that the span was closed and not just
  // opened.
  EXPECT_TRUE(has(" INFO create_account: quillora_lib::commands::accounts: close time.busy="));
}

TEST_F(AccountCommandsTest, AbsentAndNullGroupIdBothUngroup) {
  json g = ok("create_account_group", R"({"name":"Family"})");
  EXPECT_EQ(g["sortOrder"], 0);
  int64_t acct = add_account("A");
  const std::string with_group =
      R"({"accountId":)" + std::to_string(acct) + R"(,"groupId":)" + std::to_string(g["id"].get<int64_t>()) + "}";
  for (const std::string& ungroup :
       {R"({"accountId":)" + std::to_string(acct) + "}", R"({"accountId":)" + std::to_string(acct) + R"(,"groupId":null})"}) {
    // Each round first puts the account back in the group and checks that it is there. Without
    // this, the second spelling would pass on an account that the first had already ungrouped.
    ASSERT_EQ(call("set_account_group", with_group).json, "null");
    // SQLite answers the IS NOT NULL test itself as 1 or 0, so no group id needs comparing.
    EXPECT_EQ(query_int("SELECT group_id IS NOT NULL FROM accounts WHERE id = ?1", {acct}), 1);
    ASSERT_EQ(call("set_account_group", ungroup).json, "null");
    EXPECT_EQ(query_int("SELECT group_id IS NULL FROM accounts WHERE id = ?1", {acct}), 1);
  }
}

TEST_F(AccountCommandsTest, CategoryAnswers) {
  // Hides the categories a new ledger may start with, so that the list below holds just the two
  // made here.
  exec("UPDATE categories SET is_active = 0");
  json parent = ok("create_category", R"({"input":{"name":"Food","categoryType":"expense","icon":"x"}})");
  // The icon was sent as "x" and is still answered as null.
  EXPECT_TRUE(parent["icon"].is_null());
  EXPECT_EQ(parent["taxRelevant"], false);
  EXPECT_EQ(parent["isActive"], true);
  const std::string pid = std::to_string(parent["id"].get<int64_t>());
  // By position: name, parent id, type, two nulls, tax flag. The full path joins parent and child
  // with a colon, so Cafe under Food gives Food:Cafe.
  json child = ok("create_category", R"({"input":["Cafe",)" + pid + R"(,"expense",null,null,true]})");
  EXPECT_EQ(child["fullPath"], "Food:Cafe");
  EXPECT_EQ(child["taxRelevant"], true);
  EXPECT_EQ(ok("list_categories", "{}").size(), 2u);

  add_transaction(add_account("Main"), "2025-01-01", -3);
  // The transaction is filed under the child, yet the usage of the parent counts it: a category's
  // usage takes in its children.
  exec("UPDATE transactions SET category_id = ?1", {child["id"].get<int64_t>()});
  EXPECT_EQ(call("category_usage", R"({"id":)" + pid + "}").json,
            R"({"transactions":1,"splits":0,"recurringBills":0,"payeeRules":0,"budgets":0,"loans":0})");
  // reassignTo is left out, so the transaction ends with no category. The child goes along with
  // its parent, which is why the list is empty afterwards.
  ASSERT_EQ(call("delete_category_with_reassign", R"({"id":)" + pid + "}").json, "null");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE category_id IS NULL"), 1);
  EXPECT_TRUE(ok("list_categories", "{}").empty());
  // Deleting only marks the category inactive: it leaves the list but can still be fetched by its
  // id.
  EXPECT_EQ(ok("get_category", R"({"id":)" + pid + "}")["isActive"], false);
}

}  // namespace
}  // namespace quillora::commands
