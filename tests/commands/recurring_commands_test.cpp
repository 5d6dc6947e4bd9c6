// The recurring commands through the dispatcher: a closed ledger, and the
// JSON forms of a bill and of a batch's answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

TEST(RecurringCommandsClosedLedger, EveryCommandNeedsTheLedger) {
  static const struct {
    const char* name;
    const char* args;
  } cases[] = {
      {"list_recurring_bills", R"({"accountId":null})"},
      {"get_recurring_bill", R"({"id":1})"},
      {"create_recurring_bill",
       R"({"input":{"accountId":1,"payee":" ","amount":-5,"frequency":"Monthly","startDate":""}})"},
      {"update_recurring_bill", R"({"input":{"id":1}})"},
      {"delete_recurring_bill", R"({"id":1})"},
      {"skip_occurrence", R"({"recurringBillId":1,"occurrenceDate":"junk"})"},
      {"dismiss_occurrence", R"({"recurringBillId":1,"occurrenceDate":"junk"})"},
      {"undo_occurrence_override", R"({"recurringBillId":1,"occurrenceDate":"2025-01-01"})"},
      {"edit_occurrence_override", R"({"input":{"recurringBillId":1,"occurrenceDate":"2025-01-01"}})"},
      {"enter_occurrence", R"({"input":{"recurringBillId":1,"occurrenceDate":"junk"}})"},
      {"enter_occurrences_batch", R"({"items":[]})"},
      {"unenter_occurrence", R"({"recurringBillId":1,"occurrenceDate":"2025-01-01"})"},
  };
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  for (const auto& c : cases) {
    EXPECT_EQ(commands.call(c.name, c.args).error(), "Not initialized: Database not open") << c.name;
  }
}

class RecurringCommandsTest : public testing::DispatchTest {};

TEST_F(RecurringCommandsTest, ABillAndABatchCrossAsTheirJsonForms) {
  const int64_t account = ok("create_account", R"({"input":{"name":"Main","accountType":"checking"}})")["id"];
  const nlohmann::json made = ok(
      "create_recurring_bill",
      nlohmann::json{{"input",
                      {{"accountId", account}, {"payee", "Rent"}, {"amount", -900}, {"frequency", "monthly"},
                       {"startDate", "2025-01-01"}, {"endDate", "2025-03-01"}, {"isActive", false}}}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : made.items()) keys.push_back(key);
  EXPECT_EQ(keys.size(), 20u);
  EXPECT_EQ(made["nextDueDate"], "2025-01-01");  // ended before today: its start
  EXPECT_EQ(made["isActive"], true);
  EXPECT_TRUE(made["categoryName"].is_null());
  const int64_t id = made["id"];
  const nlohmann::json batch = ok("enter_occurrences_batch",
                                  nlohmann::json{{"items",
                                                  {{{"recurringBillId", id}, {"occurrenceDate", "2025-01-01"}},
                                                   nlohmann::json::array({id, "2025-01-01"})}}});
  EXPECT_EQ(batch.dump().substr(0, 12), R"({"entered":[)");
  EXPECT_EQ(batch["entered"].size(), 1u);
  EXPECT_EQ(batch["skipped"], 1);
  EXPECT_EQ(ok("get_account", nlohmann::json{{"id", account}})["currentBalance"], -900.0);
  EXPECT_TRUE(ok("unenter_occurrence", nlohmann::json{{"recurringBillId", id}, {"occurrenceDate", "2025-01-01"}})
                  .is_null());
  EXPECT_EQ(ok("get_account", nlohmann::json{{"id", account}})["currentBalance"], 0.0);
  EXPECT_EQ(ok("list_recurring_bills", R"({"accountId":null})").size(), 1u);
}

}  // namespace
}  // namespace quillora::commands
