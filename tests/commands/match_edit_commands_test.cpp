// Editing pending imports through the commands: trimming, memo, the payee's
// learning and re-run, and the two not-found texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "commands/matching_fixture.h"
#include "state/app_state.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// The helpers read stored columns back as text and send a payee edit that is expected to fail.
// payee_error takes JSON, so a test can pass whatever value it needs for the payee.
class EditCommands : public testing::MatchingTest {
 protected:
  std::string text(std::string_view column, int64_t id) {
    return query_text("SELECT " + std::string(column) + " FROM transactions WHERE id = ?1", {id}).value_or("<null>");
  }
  std::string payee_error(int64_t id, const json& payee) {
    return call("update_imported_payee", json{{"importedId", id}, {"newPayee", payee}}).error();
  }
};

TEST_F(EditCommands, PayeeIsTrimmedAndCheckedBeforeTheLedger) {
  // The ledger is closed here, yet the answer is about the payee, so a blank payee is refused
  // before the ledger is asked for.
  state::AppState closed_state;
  testing::CommandCaller closed(&closed_state);
  EXPECT_EQ(closed.call("update_imported_payee", json{{"importedId", 1}, {"newPayee", "   "}}).error(),
            "Validation error: Payee cannot be empty");
  const int64_t imp = add_pending("2024-03-01", "ACME 1", -1, "FIT-1");
  exec("UPDATE transactions SET memo = 'bank memo' WHERE id = ?1", {imp});
  EXPECT_EQ(payee_error(imp, " \t "), "Validation error: Payee cannot be empty");
  // The payee is stored trimmed. A null newMemo means "leave the memo alone", so the bank's memo
  // survives.
  ASSERT_TRUE(call("update_imported_payee", json{{"importedId", imp}, {"newPayee", "  Acme  "}, {"newMemo", nullptr}}).ok);
  EXPECT_EQ(text("payee", imp) + "|" + text("memo", imp), "Acme|bank memo");
  // An empty memo, unlike null, is a real value and overwrites the old one. The " m " below shows
  // that a memo is stored with its spaces, unlike the payee.
  ASSERT_TRUE(call("update_imported_payee", json{{"importedId", imp}, {"newPayee", "Acme"}, {"newMemo", ""}}).ok);
  EXPECT_EQ(text("memo", imp), "");
  ASSERT_TRUE(call("update_imported_payee", json{{"importedId", imp}, {"newPayee", "Acme"}, {"newMemo", " m "}}).ok);
  EXPECT_EQ(text("memo", imp), " m ");
}

TEST_F(EditCommands, PayeeEditLearnsAndPassesTheOtherImportsThroughTheRules) {
  const int64_t food = add_category("Food");
  // This row supplies the category. Once the rule has turned both bank texts into "Bluemoor
  // Market", the payee's history gives Food to the edited import and to its sibling.
  add_ledger("2023-01-01", "Bluemoor Market", -9, food);
  const int64_t edited = add_pending("2024-03-01", "BLUEMOOR MARKET 20931", -5, "FIT-1");
  // The number differs from the edited import's. The sibling is reached because the learned
  // pattern, BLUEMOOR MARKET, leaves the number out.
  const int64_t sibling = add_pending("2024-03-02", "BLUEMOOR MARKET 4411", -6, "FIT-2");
  ASSERT_TRUE(call("update_imported_payee", json{{"importedId", edited}, {"newPayee", "Bluemoor Market"}}).ok);
  EXPECT_EQ(query_text("SELECT match_pattern || '>' || canonical_payee FROM payee_rules"),
            "BLUEMOOR MARKET>Bluemoor Market");
  for (int64_t id : {edited, sibling}) {
    EXPECT_EQ(text("payee", id), "Bluemoor Market");
    EXPECT_EQ(query_int("SELECT category_id FROM transactions WHERE id = ?1", {id}), food);
  }
}

TEST_F(EditCommands, TheEditedImportKeepsTheTypedPayee) {
  // The pattern is lower case and still fits "ACME 2". The edited import would fit it as well, so
  // without its exemption the typed name would be overwritten at once.
  insert("INSERT INTO payee_rules (match_pattern, canonical_payee, priority, is_auto) VALUES ('acme', 'Rule Name', 9, 0)");
  const int64_t edited = add_pending("2024-03-01", "ACME 1", -5, "FIT-1");
  const int64_t sibling = add_pending("2024-03-02", "ACME 2", -6, "FIT-2");
  // The edited row is left out of the re-run; its sibling takes what the rules give.
  ASSERT_TRUE(call("update_imported_payee", json{{"importedId", edited}, {"newPayee", "Acme Typed"}}).ok);
  EXPECT_EQ(text("payee", edited), "Acme Typed");
  EXPECT_EQ(text("payee", sibling), "Rule Name");
}

TEST_F(EditCommands, PayeeEditNeedsAPendingImport) {
  const int64_t accepted = add_ledger("2024-03-01", "Acme", -1, std::nullopt, std::string("FIT-1"), "matched", "cleared");
  const int64_t file_row = add_ledger("2024-03-01", "Acme", -1, std::nullopt, std::nullopt, "imported");
  // An accepted import, a file row without a bank id and an id that doesn't exist give the same
  // text, so a caller can't tell them apart.
  for (int64_t id : {accepted, file_row, int64_t{9999}}) {
    EXPECT_EQ(payee_error(id, "New"), "Not found: Pending imported txn " + std::to_string(id) + " not found");
  }
  EXPECT_EQ(text("payee", file_row), "Acme");
  // A refused edit must not teach anything, so the payee rules are still empty.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM payee_rules"), 0);
}

TEST_F(EditCommands, CategoryIsSetOrClearedWithoutTouchingUpdatedAt) {
  const int64_t cat = add_category("Food");
  const int64_t imp = add_pending("2024-03-01", "Acme", -1, "FIT-1");
  // A fixed old timestamp makes a change visible. The current time could equal a fresh stamp, and
  // the test would then prove nothing.
  exec("UPDATE transactions SET updated_at = '2000-01-01 00:00:00' WHERE id = ?1", {imp});
  ASSERT_TRUE(call("update_imported_category", json{{"importedId", imp}, {"categoryId", cat}}).ok);
  EXPECT_EQ(query_int("SELECT category_id FROM transactions WHERE id = ?1", {imp}), cat);
  // Leaving categoryId out clears the category, so a caller that means to keep it must send it
  // again.
  ASSERT_TRUE(call("update_imported_category", json{{"importedId", imp}}).ok);
  EXPECT_EQ(text("category_id", imp), "<null>");
  EXPECT_EQ(text("updated_at", imp), "2000-01-01 00:00:00");
  EXPECT_FALSE(call("update_imported_category", json{{"importedId", imp}, {"categoryId", 999}}).ok);  // foreign key
}

TEST_F(EditCommands, DateIsTrimmedReadAndStoredZeroPadded) {
  const int64_t imp = add_pending("2024-03-01", "Acme", -1, "FIT-1");
  // Spaces around the date and single-digit parts are accepted, but the stored form is padded.
  // Dates are also ordered as text, where "2024-3-5" would sort after "2024-03-10".
  ASSERT_TRUE(call("update_imported_date", json{{"importedId", imp}, {"date", " 2024-3-5 "}}).ok);
  EXPECT_EQ(text("date", imp), "2024-03-05");
  // The first has the right shape but names a day that doesn't exist, the second has the parts in
  // another order, and the third is empty. The error repeats the input, so the empty one leaves
  // two spaces in a row.
  for (const char* bad : {"2024-02-30", "05/03/2024", ""}) {
    EXPECT_EQ(call("update_imported_date", json{{"importedId", imp}, {"date", bad}}).error(),
              std::string("Validation error: Invalid date: ") + bad + " (expected YYYY-MM-DD)");
  }
}

TEST_F(EditCommands, CategoryAndDateEditsSayImportedTxnNotFound) {
  const int64_t accepted = add_ledger("2024-03-01", "Acme", -1, std::nullopt, std::string("FIT-1"), "matched", "cleared");
  const std::string expected = "Not found: Imported txn " + std::to_string(accepted) + " not found";
  // An accepted import is refused even when the edit would only clear its category. Here the text
  // says "Imported txn", while the payee and delete commands say "Pending imported txn".
  EXPECT_EQ(call("update_imported_category", json{{"importedId", accepted}, {"categoryId", nullptr}}).error(), expected);
  EXPECT_EQ(call("update_imported_date", json{{"importedId", accepted}, {"date", "2024-01-01"}}).error(), expected);
  EXPECT_EQ(text("date", accepted), "2024-03-01");
}

TEST_F(EditCommands, DeleteRemovesOnlyPendingImportsOnce) {
  const int64_t imp = add_pending("2024-03-01", "Acme", -1, "FIT-1");
  const int64_t manual = add_ledger("2024-03-01", "Acme", -1);
  ASSERT_TRUE(call("delete_imported", json{{"importedId", imp}}).ok);
  EXPECT_EQ(count("id = " + std::to_string(imp)), 0);
  // The import is already gone, so deleting it again is an error and not a silent success. The
  // manual row gets the same text, and the count below shows that it is still there.
  for (int64_t id : {imp, manual}) {
    EXPECT_EQ(call("delete_imported", json{{"importedId", id}}).error(),
              "Not found: Pending imported txn " + std::to_string(id) + " not found");
  }
  EXPECT_EQ(count("id = " + std::to_string(manual)), 1);
}

}  // namespace
}  // namespace quillora::commands
