// Deleting, reordering and adjusting accounts, and the recalculation sweep.
#include <gtest/gtest.h>

#include "services/register/accounts/account.h"
#include "services/register/accounts/account_lifecycle.h"
#include "services/register/accounts/local_date.h"
#include "services/register/accounts/recalculate.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::accounts {
namespace {

using testing::error_text;

// Adds linked transfers and a sort_order lookup to the ledger fixture; the balance adjustment
// tests build on it too.
class AccountLifecycleTest : public testing::LedgerTest {
 protected:
  // A linked transfer pair: `from` pays `amount` to `to`.
  std::pair<int64_t, int64_t> link_transfer(int64_t from, int64_t to, double amount) {
    // Both rows must exist before either can be linked, because each link stores the other row's
    // id. An amount of 100 gives -100 in the paying account and 100 in the receiving one; the ids
    // come back in that order.
    int64_t out = add_transaction(from, "2025-01-05", -amount);
    int64_t in = add_transaction(to, "2025-01-05", amount);
    exec("UPDATE transactions SET transfer_transaction_id = ?2 WHERE id = ?1", {out, in});
    exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {out, in});
    return {out, in};
  }
  int32_t sort_order_of(int64_t id) {
    return static_cast<int32_t>(query_int("SELECT sort_order FROM accounts WHERE id = ?1", {id}));
  }
};

TEST_F(AccountLifecycleTest, DeleteKeepsTransferNamesOnTheSurvivingSide) {
  int64_t a = add_account("Old Bank");
  int64_t b = add_account("New Bank");
  auto [out, in] = link_transfer(a, b, 100);
  exec("UPDATE transactions SET status = 'cleared' WHERE id = ?1", {in});
  // Brings the stored balance of the surviving account to 100 before the delete, so the later
  // check shows that losing the other side did not change it.
  ASSERT_TRUE(recalculate(db(), b).ok());
  // Renamed after the transfer was linked, so the expected text shows that the name is taken when
  // the account is deleted and not when the pair was made.
  exec("UPDATE accounts SET name = 'Old Bank (closed)' WHERE id = ?1", {a});

  ASSERT_TRUE(delete_account(db(), a).ok());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE id = ?1", {out}), 0);
  EXPECT_EQ(query_text("SELECT transfer_account_name FROM transactions WHERE id = ?1", {in}), "Old Bank (closed)");
  // The link is cleared because the row it pointed to is gone; the name saved above is what still
  // tells where the money came from.
  EXPECT_EQ(query<std::optional<int64_t>>("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {in}),
            std::nullopt);
  EXPECT_EQ(query_double("SELECT amount FROM transactions WHERE id = ?1", {in}), 100);
  EXPECT_EQ(query_text("SELECT status FROM transactions WHERE id = ?1", {in}), "cleared");
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {b}), 100);
  EXPECT_EQ(error_text(delete_account(db(), a)), "Not found: Account " + std::to_string(a) + " not found");
}

TEST_F(AccountLifecycleTest, DeleteKeepsSplitLegNamesBothWays) {
  int64_t parent_acct = add_account("Parent");
  int64_t mirror_acct = add_account("Mirror");
  int64_t parent = add_transaction(parent_acct, "2025-02-01", -50);
  int64_t mirror = add_transaction(mirror_acct, "2025-02-01", 30);
  exec("UPDATE transactions SET has_splits = 1 WHERE id = ?1", {parent});
  // The mirror points at the parent transaction, while the split leg inserted next points at the
  // mirror. Deleting either account must therefore handle links kept in two different tables.
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {parent, mirror});
  int64_t leg = insert("INSERT INTO transaction_splits (transaction_id, amount, transfer_transaction_id) VALUES (?1, -30, ?2)",
                       {parent, mirror});

  // Deleting the mirror's account leaves an orphan leg naming it.
  ASSERT_TRUE(delete_account(db(), mirror_acct).ok());
  EXPECT_EQ(query_text("SELECT transfer_account_name FROM transaction_splits WHERE id = ?1", {leg}), "Mirror");
  // The leg loses its link but keeps its -30, so the split still accounts for the same part of the
  // parent's -50.
  EXPECT_EQ(query<std::optional<int64_t>>("SELECT transfer_transaction_id FROM transaction_splits WHERE id = ?1", {leg}),
            std::nullopt);
  EXPECT_EQ(query_double("SELECT amount FROM transaction_splits WHERE id = ?1", {leg}), -30);

  // Deleting the parent's account leaves a named-only mirror.
  int64_t other = add_account("Other");
  // A new mirror is needed because the first went with its account. It points at the parent with
  // no leg pointing back, so the saved name has to be found through the mirror's own link.
  int64_t mirror2 = add_transaction(other, "2025-02-01", 30);
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {parent, mirror2});
  ASSERT_TRUE(delete_account(db(), parent_acct).ok());
  EXPECT_EQ(query_text("SELECT transfer_account_name FROM transactions WHERE id = ?1", {mirror2}), "Parent");
}

TEST_F(AccountLifecycleTest, DeleteStopsScheduledTransfersIntoTheAccount) {
  int64_t gone = add_account("Gone");
  int64_t payer = add_account("Payer");
  int64_t into = add_bill(payer);
  // This bill belongs to the payer and merely transfers into the account being deleted, so it must
  // survive in a stopped state. The next bill belongs to the deleted account and must go entirely.
  exec("UPDATE recurring_bills SET is_transfer = 1, transfer_to_account_id = ?1 WHERE id = ?2", {gone, into});
  int64_t own = add_bill(gone);
  exec("INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date) VALUES (?1, '2025-03-01')", {own});

  ASSERT_TRUE(delete_account(db(), gone).ok());
  // The bill is switched off but stays marked as a transfer, with its target emptied. It does not
  // turn into an ordinary payment that would go on being scheduled.
  EXPECT_EQ(query_int("SELECT is_active FROM recurring_bills WHERE id = ?1", {into}), 0);
  EXPECT_EQ(query_int("SELECT is_transfer FROM recurring_bills WHERE id = ?1", {into}), 1);
  EXPECT_EQ(query<std::optional<int64_t>>("SELECT transfer_to_account_id FROM recurring_bills WHERE id = ?1", {into}),
            std::nullopt);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_bills WHERE id = ?1", {own}), 0);
  // The one override belonged to the deleted account's own bill, so an empty table means it was
  // removed along with that bill.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM recurring_bill_overrides"), 0);
}

TEST_F(AccountLifecycleTest, ReorderIsAllOrNothing) {
  int64_t a = add_account("A", "savings", 5);
  int64_t b = add_account("B", "savings", 6);
  int64_t c = add_account("C", "savings", 7);
  int64_t untouched = add_account("D", "savings", 9);

  // Listed accounts are numbered from 0 in list order: c, a, b become 0, 1, 2. D is not listed and
  // keeps 9, so a partial list is accepted.
  ASSERT_TRUE(reorder_accounts(db(), {c, a, b}).ok());
  EXPECT_EQ(sort_order_of(c), 0);
  EXPECT_EQ(sort_order_of(a), 1);
  EXPECT_EQ(sort_order_of(b), 2);
  EXPECT_EQ(sort_order_of(untouched), 9);

  EXPECT_EQ(error_text(reorder_accounts(db(), {})), "Validation error: No accounts to reorder");
  EXPECT_EQ(error_text(reorder_accounts(db(), {b, c, b})),
            "Validation error: Duplicate account id in reorder: " + std::to_string(b));
  // The valid b comes first in this list and would move to position 0 if rows were written before
  // the whole list was checked. It stays at 2.
  EXPECT_EQ(error_text(reorder_accounts(db(), {b, 999})), "Validation error: Account 999 does not exist");
  EXPECT_EQ(sort_order_of(b), 2);
}

// Starts each test with an investment account whose single transaction of 1000 is already
// reflected in its stored balances.
class BalanceAdjustmentTest : public AccountLifecycleTest {
 protected:
  void SetUp() override {
    broker_ = add_account("Broker", "investment");
    add_transaction(broker_, "2025-01-01", 1000);
    // The row was added straight to the table, so the stored balances are recalculated here before
    // a test compares a target with them.
    ASSERT_TRUE(recalculate(db(), broker_).ok());
  }
  // Includes the starting row from SetUp, so an account with no adjustment booked counts 1.
  int64_t rows() { return query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1", {broker_}); }
  int64_t broker_ = 0;
};

TEST_F(BalanceAdjustmentTest, BooksTheDifferenceAndRecalculates) {
  // The target is an absolute balance, and what gets booked is the difference: 1250 - 1000 = 250,
  // the amount the query below looks for.
  auto a = set_account_balance(db(), broker_, 1250);
  ASSERT_TRUE(a.ok()) << error_text(a);
  EXPECT_EQ(a->balance_through_today, 1250);
  EXPECT_EQ(a->current_balance, 1250);
  // Joins the columns into one string so that a single comparison covers them. In SQL a null
  // operand makes the whole result null, so this also proves that none of them is null.
  EXPECT_EQ(query_text("SELECT date || '|' || payee || '|' || memo || '|' || status || '|' || source || '|' || "
                       "transfer_account_name FROM transactions WHERE account_id = ?1 AND amount = 250",
                       {broker_}),
            local_today() + "|Balance Adjustment|Market value update|cleared|manual|Balance Adjustment");

  // Lowering the balance books a negative row, 1000 - 1250 = -250. The newest id is selected
  // because the earlier adjustment is still there.
  auto down = set_account_balance(db(), broker_, 1000);
  ASSERT_TRUE(down.ok());
  EXPECT_EQ(query_double("SELECT amount FROM transactions WHERE account_id = ?1 ORDER BY id DESC LIMIT 1", {broker_}),
            -250);
  EXPECT_EQ(down->balance_through_today, 1000);
}

TEST_F(BalanceAdjustmentTest, ToleranceBooksNothing) {
  // The targets lie on the balance or about half a cent to either side. The call succeeds but the
  // balance stays at 1000 and does not take the requested value.
  for (double target : {1000.0, 1000.005, 999.995}) {
    auto a = set_account_balance(db(), broker_, target);
    ASSERT_TRUE(a.ok()) << error_text(a);
    EXPECT_EQ(a->balance_through_today, 1000);
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(BalanceAdjustmentTest, RefusalsInTheirOrder) {
  int64_t savings = add_account("Savings", "savings");
  int64_t valued = add_account("Valued", "investment");
  add_holding(valued, "XYZ", 2000);
  EXPECT_EQ(error_text(set_account_balance(db(), 999, 5)), "Not found: Account 999 not found");
  EXPECT_EQ(error_text(set_account_balance(db(), savings, 5)),
            "Validation error: Balance updates are only for investment accounts");
  // Holdings set the balance, so even a no-op target is refused.
  EXPECT_EQ(error_text(set_account_balance(db(), valued, 0)),
            "Validation error: This account's balance comes from its holdings");
  // Neither refused account was given a transaction, so a count of 0 shows that nothing was booked
  // on the way to the error.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE account_id IN (?1, ?2)", {savings, valued}), 0);
}

TEST_F(AccountLifecycleTest, SweepCatchesUpRowsWhoseDayHasCome) {
  int64_t a = add_account("A");
  int64_t b = add_account("B");
  add_transaction(a, "2025-01-01", 10);
  add_transaction(a, local_today(), 5);
  // Dated far ahead so that it counts towards current_balance but not towards
  // balance_through_today.
  add_transaction(b, "2099-12-31", 7);
  // As if the last recalculation ran before the row dated today was due.
  ASSERT_TRUE(balance_calculator::update_balances(db(), a, "2000-01-01").ok());
  // Both rows of A are later than the cut-off 2000-01-01, so the stored figure starts at 0 and
  // only the sweep can bring it up to 10 + 5 = 15.
  EXPECT_EQ(query_double("SELECT balance_through_today FROM accounts WHERE id = ?1", {a}), 0);

  RecalculationSweep sweep = recalculate_all_accounts(db());
  EXPECT_EQ(sweep.accounts, 2u);
  EXPECT_EQ(sweep.failed, 0u);
  EXPECT_EQ(query_double("SELECT balance_through_today FROM accounts WHERE id = ?1", {a}), 15);
  // The two balances part ways for B: 7 with the future row counted, 0 through today.
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {b}), 7);
  EXPECT_EQ(query_double("SELECT balance_through_today FROM accounts WHERE id = ?1", {b}), 0);
}

TEST_F(AccountLifecycleTest, SweepGoesOnPastAFailingAccount) {
  int64_t broken = add_account("Broken");
  int64_t fine = add_account("Fine");
  add_transaction(broken, "2025-01-01", 1);
  // Text in the amount column makes the recalculation of this one account fail while the other
  // stays readable.
  exec("UPDATE transactions SET amount = 'not a number' WHERE account_id = ?1", {broken});
  add_transaction(fine, "2025-01-01", 42);

  RecalculationSweep sweep = recalculate_all_accounts(db());
  // Failed accounts are part of the total, so 2 accounts with 1 failure means that one was brought
  // up to date.
  EXPECT_EQ(sweep.accounts, 2u);
  EXPECT_EQ(sweep.failed, 1u);
  EXPECT_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {fine}), 42);
}

}  // namespace
}  // namespace quillora::services::accounts
