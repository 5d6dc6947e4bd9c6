// The register commands end to end through the dispatcher: argument forms,
// the answers' JSON and the refusals made without a ledger.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::Answer;

class RegisterCommands : public testing::DispatchTest {
 protected:
  RegisterCommands() : DispatchTest(testing::LedgerAtStart::kClosed) {}
  void open_ledger() {
    DispatchTest::open_ledger();
    checking_ = add_account("Checking");
    savings_ = add_account("Savings", "savings");
  }

  int64_t checking_ = 0, savings_ = 0;
};

TEST_F(RegisterCommands, RefusalsMadeWithoutTheLedger) {
  EXPECT_EQ(ok("bulk_set_status", {{"ids", json::array()}, {"status", "cleared"}}), 0);
  EXPECT_EQ(call("bulk_set_status", {{"ids", {1}}, {"status", "done"}}).error(),
            "Validation error: Invalid status: done");
  EXPECT_EQ(call("set_transaction_status", {{"id", 1}, {"status", "Cleared"}}).error(),
            "Validation error: Invalid status: Cleared");
  EXPECT_EQ(call("bulk_set_status", {{"ids", {1}}, {"status", "cleared"}}).error(),
            "Not initialized: Database not open");
  EXPECT_EQ(call("add_check_ref_type", {{"accountId", 1}, {"label", " "}}).error(),
            "Not initialized: Database not open");
  EXPECT_EQ(call("set_transaction_status", {{"id", 1}}).error(),
            "invalid args `status` for command `set_transaction_status`: command set_transaction_status missing "
            "required key status");
}

TEST_F(RegisterCommands, EntryEditAndListRoundTrip) {
  open_ledger();
  const json created = ok("create_transaction", {{"input",
                                                  {{"accountId", checking_},
                                                   {"date", "2026-01-10"},
                                                   {"payee", "Shop"},
                                                   {"amount", -12.5},
                                                   {"memo", "note"},
                                                   {"status", "reconciled"}}}});
  std::vector<std::string> keys;
  for (auto it = created.begin(); it != created.end(); ++it) keys.push_back(it.key());
  // nlohmann sorts keys; the order on the wire is checked on the raw text below.
  EXPECT_EQ(created["status"], "cleared");
  EXPECT_EQ(created["balanceAfter"], -12.5);
  EXPECT_TRUE(created["categoryName"].is_null());
  EXPECT_EQ(keys.size(), 20u);
  const int64_t id = created["id"];
  const std::string raw = call("get_transaction", {{"id", id}}).json;
  EXPECT_EQ(raw.find("{\"id\":"), 0u) << raw;
  EXPECT_LT(raw.find("\"createdAt\""), raw.find("\"updatedAt\""));
  EXPECT_LT(raw.find("\"hasSplits\":false"), raw.find("\"createdAt\""));

  const json edited = ok("update_transaction", {{"input", {{"id", id}, {"memo", nullptr}, {"amount", -20}}}});
  EXPECT_TRUE(edited["memo"].is_null());
  EXPECT_EQ(edited["amount"], -20);
  EXPECT_EQ(call("update_transaction", {{"input", json::array({id, nullptr, nullptr, nullptr, "kept"})}}).error(),
            "invalid args `input` for command `update_transaction`: invalid length 5, expected struct "
            "UpdateTransaction with 9 elements");

  // The filter's array form, in field order.
  const json page = ok("list_transactions", {{"filter", json::array({checking_, nullptr, nullptr, nullptr, "cleared",
                                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                     nullptr, 50, 0})}});
  EXPECT_EQ(page["totalCount"], 1);
  EXPECT_EQ(page["transactions"][0]["id"], id);
  EXPECT_EQ(ok("get_cleared_balance", {{"accountId", checking_}}), -20.0);
  EXPECT_EQ(ok("search_payees", {{"query", ""}}).size(), 1u);

  EXPECT_EQ(ok("set_transaction_status", {{"id", id}, {"status", "uncleared"}})["status"], "uncleared");
  EXPECT_EQ(ok("bulk_set_status", {{"ids", {id, id, 999999}}, {"status", "cleared"}}), 1);
  EXPECT_EQ(call("get_transaction", {{"id", 999999}}).error(), "Not found: Transaction 999999 not found");
  EXPECT_TRUE(ok("delete_transaction", {{"id", id}}).is_null());
}

TEST_F(RegisterCommands, SplitsTransfersAndCheckReferences) {
  open_ledger();
  const json row = ok("create_transaction", {{"input",
                                              {{"accountId", checking_},
                                               {"date", "2026-02-01"},
                                               {"payee", "Split"},
                                               {"amount", -30},
                                               {"checkNumber", "0417"}}}});
  const int64_t id = row["id"];
  EXPECT_TRUE(ok("set_transaction_splits",
                 {{"transactionId", id},
                  {"splits", json::array({json::array({nullptr, -10, "cash", nullptr, nullptr}),
                                          {{"amount", -20}, {"transferToAccountId", savings_}}})}})
                  .is_null());
  const json lines = ok("get_transaction_splits", {{"transactionId", id}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["transferAccountName"], "Savings");
  EXPECT_EQ(lines[1]["transferAccountId"], savings_);
  EXPECT_EQ(lines[0]["sortOrder"], 0);
  EXPECT_EQ(call("convert_to_transfer", {{"transactionId", id}, {"targetAccountId", savings_}}).error(),
            "Validation error: This transaction has splits. Make one of its split lines a transfer instead.");

  const json plain = ok("create_transaction", {{"input",
                                                {{"accountId", checking_},
                                                 {"date", "2026-02-02"},
                                                 {"payee", "Move"},
                                                 {"amount", -5}}}});
  const json converted =
      ok("convert_to_transfer", {{"transactionId", plain["id"]}, {"targetAccountId", savings_}});
  EXPECT_EQ(converted["transferAccountName"], "Savings");
  const json undone = ok("unconvert_transfer", {{"transactionId", plain["id"]}});
  EXPECT_TRUE(undone["transferTransactionId"].is_null());

  EXPECT_EQ(ok("next_check_number", {{"accountId", checking_}}), 418);
  const json label = ok("add_check_ref_type", {{"accountId", checking_}, {"label", " Online "}});
  EXPECT_EQ(label, json::parse(R"({"accountId":)" + std::to_string(checking_) + R"(,"id":)" +
                               std::to_string(label["id"].get<int64_t>()) +
                               R"(,"isBuiltin":false,"label":"Online","sortOrder":0})"));
  EXPECT_TRUE(ok("delete_check_ref_type", {{"id", label["id"]}}).is_null());
  EXPECT_TRUE(ok("list_check_ref_types", {{"accountId", checking_}}).empty());
}

}  // namespace
}  // namespace quillora::commands
