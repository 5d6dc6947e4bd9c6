// The commands the shell calls right after unlock: pending-import counts per account, and the
// automatic sync and price refresh that have nothing to do yet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::Answer;

class ShellUnlockCommands : public testing::DispatchTest {
 protected:
  ShellUnlockCommands() : DispatchTest(testing::LedgerAtStart::kClosed) {}
  void add_row(int64_t account, std::string_view source, std::string_view status, std::optional<std::string> bank_id) {
    insert(
        "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
        "VALUES (?1, '2026-01-02', 'P', -1.0, ?2, ?3, ?4)",
        {account, source, status, bank_id ? db::Value(*bank_id) : db::Value()});
  }
};

TEST_F(ShellUnlockCommands, CountsOnlyPendingImportsPerAccount) {
  EXPECT_EQ(call("list_pending_import_counts").error(), "Not initialized: Database not open");
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings", "savings");
  const int64_t c = add_account("Card", "credit_card");
  add_row(b, "imported", "uncleared", "fit-1");
  add_row(a, "imported", "uncleared", "fit-2");
  add_row(a, "imported", "uncleared", "fit-3");
  // Not pending: accepted, cleared, file-imported without a bank id, typed in.
  add_row(a, "matched", "uncleared", "fit-4");
  add_row(a, "imported", "cleared", "fit-5");
  add_row(c, "imported", "uncleared", std::nullopt);
  add_row(c, "manual", "uncleared", std::nullopt);
  open_ledger();
  Answer ans = call("list_pending_import_counts", {{"ignored", 1}});
  ASSERT_TRUE(ans.ok) << ans.json;
  EXPECT_EQ(json::parse(ans.json), json::parse(R"([{"accountId":)" + std::to_string(a) + R"(,"count":2},{"accountId":)" +
                                               std::to_string(b) + R"(,"count":1}])"));
}

TEST_F(ShellUnlockCommands, AutomaticSyncAndPriceRefreshAnswerTheirEmptyForms) {
  // Both read the ledger first; with no connection the sync has nothing to do,
  // and without a key the price refresh is skipped.
  EXPECT_EQ(call("auto_sync_on_unlock").error(), "Not initialized: Database not open");
  EXPECT_EQ(call("auto_refresh_quotes_on_unlock").error(), "Not initialized: Database not open");
  open_ledger();
  Answer sync = call("auto_sync_on_unlock");
  ASSERT_TRUE(sync.ok) << sync.json;
  EXPECT_EQ(sync.json, R"({"synced":0,"newTransactions":0,"skippedThrottled":0,"failed":[],"warnings":[]})");
  Answer quotes = call("auto_refresh_quotes_on_unlock");
  ASSERT_TRUE(quotes.ok) << quotes.json;
  EXPECT_EQ(quotes.json, "null");
}

}  // namespace
}  // namespace quillora::commands
