// Loan and savings-goal commands through the dispatcher: a closed ledger,
// the null answers, and the array forms of the goal records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

// Some arguments look unfit, such as a blank goal name and a zero target, yet the answer is the
// closed-ledger error. That check therefore has to come before anything those values could raise.
TEST(LoansAndGoalsClosedLedger, EveryCommandNeedsTheLedger) {
  static const struct {
    const char* name;
    const char* args;
  } cases[] = {
      {"get_loan_terms", R"({"accountId":1})"},
      {"set_loan_terms", R"({"input":{"accountId":1,"annualRatePct":500,"paymentAmount":0,"paymentDayOfMonth":0}})"},
      {"delete_loan_terms", R"({"accountId":1})"},
      {"get_loan_schedule", R"({"accountId":1})"},
      {"list_savings_goals", "{}"},
      {"create_savings_goal", R"({"input":{"name":" ","accountId":1,"targetAmount":0}})"},
      {"update_savings_goal", R"({"input":{"id":1}})"},
      {"delete_savings_goal", R"({"id":1})"},
  };
  // This state is used as constructed, with no ledger opened in it.
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  for (const auto& c : cases) {
    EXPECT_EQ(commands.call(c.name, c.args).error(), "Not initialized: Database not open") << c.name;
  }
}

class LoansAndGoalsCommandsTest : public testing::DispatchTest {};

TEST_F(LoansAndGoalsCommandsTest, RecordsCrossAsTheirJsonForms) {
  const int64_t account = ok("create_account", R"({"input":{"name":"Loan","accountType":"loan"}})")["id"];
  // An account without terms is answered with null and not with an error.
  EXPECT_EQ(call("get_loan_terms", nlohmann::json{{"accountId", account}}).json, "null");
  // The input is a plain array here, read by position: accountId, annualRatePct, paymentAmount,
  // paymentDayOfMonth, interestCategoryId, originalAmount, startDate. The null stands for no
  // interest category. Reordering the record's fields would change what such a caller sends.
  const auto answer = call("set_loan_terms", nlohmann::json{{"input", {account, 6, 250, 1, nullptr, 5000, "2024-01-01"}}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // ordered_json keeps the keys as they were written. The plain json type sorts them by name,
  // which would hide a change of order.
  const auto terms = nlohmann::ordered_json::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : terms.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "accountId", "annualRatePct", "paymentAmount", "paymentDayOfMonth",
                                            "interestCategoryId", "originalAmount", "startDate", "createdAt",
                                            "updatedAt"}));
  const nlohmann::json schedule = ok("get_loan_schedule", nlohmann::json{{"accountId", account}});
  // The new account has no transactions, so the schedule starts from a balance of 0, and a loan
  // with nothing owed must not be reported as one that never amortizes.
  EXPECT_EQ(schedule["balance"], 0);
  EXPECT_EQ(schedule["neverAmortizes"], false);
  EXPECT_EQ(schedule["terms"]["id"], terms["id"]);

  // The positions are name, accountId, targetAmount and targetDate. The update below puts the
  // goal's id first, so its fifth element is the date.
  const nlohmann::json goal = ok("create_savings_goal", nlohmann::json{{"input", {"Fund", account, 100, "2030-01-01"}}});
  const int64_t id = goal["id"];
  // Four elements leave the date as it is; a fifth null clears it.
  EXPECT_EQ(ok("update_savings_goal", nlohmann::json{{"input", {id, "Fund 2", nullptr, nullptr}}})["targetDate"],
            "2030-01-01");
  EXPECT_TRUE(ok("update_savings_goal", nlohmann::json{{"input", {id, nullptr, nullptr, nullptr, nullptr}}})
                  ["targetDate"].is_null());
  // A successful delete has nothing to return and answers null.
  EXPECT_EQ(call("delete_savings_goal", nlohmann::json{{"id", id}}).json, "null");
}

}  // namespace
}  // namespace quillora::commands
