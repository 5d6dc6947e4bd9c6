// Deleting rows and setting statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/register/transactions/delete.h"
#include "services/register/transactions/register_fixture.h"
#include "services/register/transactions/status.h"

namespace quillora::services::transactions {
namespace {

using testing::error_text;

// Deletes transactions and changes their statuses, then checks which other rows and balances move
// with them. Pairs and splits go through the fixture's `create`, so the links under test are those
// the real entry path writes, while pending rows and bill overrides are inserted by SQL. Where a
// test edits a status by SQL, it calls `recalculate` before it reads a balance. The status
// functions take a `LazyDatabase`, and the last test passes an empty one to show which answers
// need no open ledger.
class DeleteStatusTest : public testing::RegisterAccountsTest {
 protected:
  db::LazyDatabase ledger() { return db::LazyDatabase::of(db()); }
  // Returns the id of the row in `a`; the row in `b` has to be reached through its
  // `transfer_transaction_id`.
  int64_t pair(double amount) {
    NewTransaction in = entry(a, "2026-01-10", amount);
    in.transfer_to_account_id = b;
    return create(in);
  }
  // Links `entered` to one occurrence of a new bill, so a test can see what deleting the
  // transaction does to the override.
  int64_t add_override(int64_t entered) {
    const int64_t bill = insert(
        "INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
        "VALUES (?1, 'Rent', -5, 'monthly', '2026-01-01', '2026-02-01')",
        {a});
    return insert(
        "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, entered_transaction_id) "
        "VALUES (?1, '2026-01-01', ?2)",
        {bill, entered});
  }
};

TEST_F(DeleteStatusTest, DeletingEitherPairSideDeletesBoth) {
  const int64_t row = pair(-20);
  const int64_t peer = *get(row).transfer_transaction_id;
  const int64_t override_id = add_override(row);
  // The override refers to `row`, yet the delete names `peer`: the override must be updated for
  // the side that goes along as well.
  ASSERT_TRUE(delete_transaction(db(), peer).ok());
  EXPECT_EQ(count_rows(a) + count_rows(b), 0);
  EXPECT_EQ(balance(a), 0);
  EXPECT_EQ(balance(b), 0);
  // The override itself survives; it is marked skipped and its link is cleared.
  EXPECT_EQ(query_int("SELECT is_skipped FROM recurring_bill_overrides WHERE id = ?1", {override_id}), 1);
  EXPECT_FALSE(query_text("SELECT CAST(entered_transaction_id AS TEXT) FROM recurring_bill_overrides"));
}

TEST_F(DeleteStatusTest, SplitParentGoesWithItsMirrorsAndMirrorsAloneAreRefused) {
  NewTransaction in = entry(a, "2026-01-10", -50);
  in.splits = {leg(-30, b), leg(-15, b), leg(-5, c)};
  const int64_t parent = create(in);
  const int64_t mirror = mirror_of(parent, 0);
  EXPECT_EQ(error_text(delete_transaction(db(), mirror)),
            "Validation error: This is one side of a split transaction in 'Checking'. Edit it there.");
  // The refusal removed nothing: both legs into `b`, -30 and -15, still have their mirrors.
  EXPECT_EQ(count_rows(b), 2);
  ASSERT_TRUE(delete_transaction(db(), parent).ok());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transaction_splits"), 0);
  EXPECT_EQ(balance(b), 0);
  EXPECT_EQ(balance(c), 0);
  EXPECT_EQ(error_text(delete_transaction(db(), parent)),
            "Not found: Transaction " + std::to_string(parent) + " not found");

  const int64_t named = add_transaction(a, "2026-01-11", 5);
  // Gives the row a transfer name but no linked row, so the delete has no peer to take along. The
  // row of the same date and amount in `b` must survive.
  exec("UPDATE transactions SET transfer_account_name = 'Elsewhere' WHERE id = " + std::to_string(named));
  const int64_t other = add_transaction(b, "2026-01-11", 5);
  const int64_t pending = add_pending(a, "2026-01-12", -1);
  ASSERT_TRUE(delete_transaction(db(), named).ok());
  ASSERT_TRUE(delete_transaction(db(), pending).ok());
  EXPECT_EQ(get(other).id, other);
}

TEST_F(DeleteStatusTest, StatusIsWrittenAndReconciledReadsCleared) {
  const int64_t row = pair(-20);
  const int64_t peer = *get(row).transfer_transaction_id;
  // An old fixed time makes a write visible: the row whose status is set gets a new `updated_at`,
  // and its transfer peer keeps both time and status.
  exec("UPDATE transactions SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(set_transaction_status(ledger(), row, "reconciled").ok());
  EXPECT_EQ(query_text("SELECT status FROM transactions WHERE id = ?1", {row}), "reconciled");
  EXPECT_EQ(get(row).status, "cleared");
  EXPECT_NE(get(row).updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(get(peer).status, "uncleared");
  EXPECT_EQ(get(peer).updated_at, "2000-01-01 00:00:00");
  ASSERT_TRUE(set_transaction_status(ledger(), row, "reconciled").ok());  // same value again

  EXPECT_EQ(error_text(set_transaction_status(ledger(), row, "Cleared")), "Validation error: Invalid status: Cleared");
  EXPECT_EQ(error_text(set_transaction_status(ledger(), 999999, "cleared")), "Not found: Transaction 999999 not found");
  const int64_t pending = add_pending(a, "2026-01-12", -1);
  EXPECT_EQ(error_text(set_transaction_status(ledger(), pending, "cleared")),
            "Validation error: Accept this transaction into the register first, then change its status.");
  EXPECT_EQ(query_text("SELECT status FROM transactions WHERE id = ?1", {pending}), "uncleared");
}

TEST_F(DeleteStatusTest, ReturningAnImportedRowToPendingTakesItOutOfTheBalance) {
  const int64_t pending = add_pending(a, "2026-01-12", -40);
  add_transaction(a, "2026-01-11", 100);
  // Writing the status by SQL leaves the stored balance as it was, hence the recalculation: 100 -
  // 40 = 60.
  exec("UPDATE transactions SET status = 'cleared' WHERE id = " + std::to_string(pending));
  ASSERT_TRUE(recalculate(a));
  EXPECT_EQ(balance(a), 60);
  // Uncleared again, the imported row with a bank id counts as pending, so its -40 leaves the
  // balance and 100 remains without another `recalculate` call.
  ASSERT_TRUE(set_transaction_status(ledger(), pending, "uncleared").ok());
  EXPECT_EQ(balance(a), 100);

  exec("UPDATE transactions SET status = 'cleared' WHERE id = " + std::to_string(pending));
  ASSERT_TRUE(recalculate(a));
  EXPECT_EQ(bulk_set_status(ledger(), {pending}, "uncleared").value(), 1);
  EXPECT_EQ(balance(a), 100);
}

TEST_F(DeleteStatusTest, BulkCountsDistinctExistingNonPendingRows) {
  const int64_t five = add_transaction(a, "2026-01-10", -1);
  const int64_t pending = add_pending(a, "2026-01-11", -2);
  EXPECT_EQ(bulk_set_status(ledger(), {five, five, 999999}, "cleared").value(), 1);
  // The bulk call skips a pending row and counts the rest, where the single call answers with an
  // error.
  EXPECT_EQ(bulk_set_status(ledger(), {pending, five}, "reconciled").value(), 1);
  EXPECT_EQ(query_text("SELECT status FROM transactions WHERE id = ?1", {pending}), "uncleared");
  EXPECT_EQ(error_text(bulk_set_status(ledger(), {five}, "done")), "Validation error: Invalid status: done");
  EXPECT_EQ(bulk_set_status(ledger(), {}, "cleared").value(), 0);
}

TEST_F(DeleteStatusTest, BulkWorksPastTheParameterLimitInOneTransaction) {
  // The rows go straight in under account 1, with ids expected to run from 1 to 1200; the other
  // 38800 ids in the list match nothing.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO transactions (account_id, date, payee, amount) SELECT 1, '2026-01-01', 'P', -1 FROM n");
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 40000; ++i) ids.push_back(i);  // more than any one statement may bind
  // This 7 lies far from the first one, so it would be counted twice if the ids were split into
  // batches and duplicates dropped only within each.
  ids.push_back(7);
  EXPECT_EQ(bulk_set_status(ledger(), ids, "cleared").value(), 1200);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE status = 'cleared'"), 1200);
}

TEST(StatusWithoutALedger, AnswersInTheCommandsOrder) {
  const db::LazyDatabase none = db::LazyDatabase::none();
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  };
  // The status is checked before the ledger is needed, and an empty id list is answered without
  // one; `error_text` gives an empty string for that success.
  const std::vector<Case> cases{
      {"single, bad status", error_text(set_transaction_status(none, 1, "Cleared")),
       "Validation error: Invalid status: Cleared"},
      {"single, good status", error_text(set_transaction_status(none, 1, "cleared")),
       "Not initialized: Database not open"},
      {"bulk, bad status, no ids", error_text(bulk_set_status(none, {}, "done")),
       "Validation error: Invalid status: done"},
      {"bulk, no ids", error_text(bulk_set_status(none, {}, "cleared")), ""},
      {"bulk, ids", error_text(bulk_set_status(none, {1}, "cleared")), "Not initialized: Database not open"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
  EXPECT_EQ(bulk_set_status(none, {}, "cleared").value(), 0);
}

}  // namespace
}  // namespace quillora::services::transactions
