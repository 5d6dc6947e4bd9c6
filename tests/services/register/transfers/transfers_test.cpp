// Converting rows to transfers and back.
#include "services/register/transfers/transfers.h"

#include <gtest/gtest.h>

#include "services/register/transactions/register_fixture.h"

namespace quillora::services::transfers {
namespace {

using testing::error_text;

using TransfersTest = testing::RegisterAccountsTest;

// The new side takes the status and memo and the negated amount. The check number stays behind
// with the original row, and the source is manual.
TEST_F(TransfersTest, ConvertCreatesTheOtherSideAndClearsTheCategory) {
  NewTransaction in = entry(a, "2026-01-10", -50, "Move");
  in.status = "cleared";
  in.memo = "note";
  in.check_number = "12";
  in.category_id = food;
  const int64_t row = create(in);
  exec("UPDATE transactions SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(convert_to_transfer(db(), row, b).ok());
  const Transaction t = get(row);
  EXPECT_FALSE(t.category_id);
  // Converting leaves the timestamp alone, although it clears the category and sets the link.
  EXPECT_EQ(t.updated_at, "2000-01-01 00:00:00");
  // The link is dereferenced next, so the test must stop here if it is null.
  ASSERT_TRUE(t.transfer_transaction_id);
  const Transaction m = get(*t.transfer_transaction_id);
  EXPECT_EQ(m.account_id, b);
  EXPECT_EQ(m.amount, 50);
  EXPECT_EQ(m.status, "cleared");
  EXPECT_EQ(m.memo, "note");
  EXPECT_FALSE(m.check_number);
  EXPECT_EQ(m.source, "manual");
  // The link runs both ways; unconverting relies on this to start from either side.
  EXPECT_EQ(m.transfer_transaction_id, row);
  EXPECT_EQ(balance(b), 50);
}

TEST_F(TransfersTest, ConvertRefusals) {
  const int64_t plain = add_transaction(a, "2026-01-10", -5);
  const int64_t named = add_transaction(a, "2026-01-10", -5);
  // A transfer name without any linked row is already enough to count as a transfer.
  exec("UPDATE transactions SET transfer_account_name = 'X' WHERE id = " + std::to_string(named));
  NewTransaction split = entry(a, "2026-01-10", -5);
  split.splits = {leg(-5, b)};
  const int64_t parent = create(split);
  const int64_t mirror = mirror_of(parent, 0);
  const int64_t pending = add_pending(a, "2026-01-11", -2);
  // Some rows break two rules, which fixes the order of the checks. The parent aimed at its own
  // account is also split, yet the same-account message comes first; aimed elsewhere, it gets the
  // splits message.
  struct Case {
    int64_t id, target;
    const char* message;
  } cases[] = {
      {777, b, "Not found: Transaction 777 not found"},
      {named, b, "Validation error: Transaction is already part of a transfer"},
      {mirror, a, "Validation error: Transaction is already part of a transfer"},
      {parent, a, "Validation error: Cannot transfer to the same account"},
      {parent, b, "Validation error: This transaction has splits. Make one of its split lines a transfer instead."},
      {pending, b, "Validation error: Accept this transaction into the register first, then convert it."},
      {plain, 888, "Not found: Account 888 not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(convert_to_transfer(db(), c.id, c.target)), c.message) << c.id;
}

TEST_F(TransfersTest, UnconvertEveryCase) {
  // Named-only: the name goes, nothing else.
  const int64_t named = add_transaction(a, "2026-01-10", -5);
  exec("UPDATE transactions SET transfer_account_name = 'Opening Balance' WHERE id = " + std::to_string(named));
  ASSERT_TRUE(unconvert_transfer(db(), named).ok());
  EXPECT_FALSE(get(named).transfer_account_name);
  // The name was the row's only transfer mark, so a second call finds nothing to undo and is
  // refused.
  EXPECT_EQ(error_text(unconvert_transfer(db(), named)), "Validation error: This transaction is not a transfer.");

  // From the mirror side of a conversion: the converted row goes.
  const int64_t converted = add_transaction(a, "2026-01-11", -20);
  ASSERT_TRUE(convert_to_transfer(db(), converted, b).ok());
  const int64_t mirror = *get(converted).transfer_transaction_id;
  // The side the call is made on survives as a plain row and the linked one is deleted, whichever
  // of the two existed first.
  ASSERT_TRUE(unconvert_transfer(db(), mirror).ok());
  EXPECT_EQ(error_text(transactions::get_transaction(db(), converted)), "Not found: Transaction " + std::to_string(converted) + " not found");
  EXPECT_FALSE(get(mirror).transfer_transaction_id);
  // The -20 row is gone, leaving only the named row's -5, while the surviving mirror keeps its 20.
  EXPECT_EQ(balance(a), -5);
  EXPECT_EQ(balance(b), 20);

  // A dangling link is cleared.
  const int64_t dangling = add_transaction(a, "2026-01-12", -1);
  exec("PRAGMA foreign_keys = OFF; UPDATE transactions SET transfer_transaction_id = 99999 WHERE id = " +
       std::to_string(dangling) + "; PRAGMA foreign_keys = ON;");
  ASSERT_TRUE(unconvert_transfer(db(), dangling).ok());
  EXPECT_FALSE(get(dangling).transfer_transaction_id);
}

TEST_F(TransfersTest, UnconvertProtectsDownloadedAndScheduledSides) {
  // Returns the converted row first and the side created for it second. EXPECT is used because
  // ASSERT returns without a value, which does not compile in a lambda that returns one.
  auto make_pair = [&] {
    const int64_t row = add_transaction(a, "2026-01-10", -10);
    EXPECT_TRUE(convert_to_transfer(db(), row, b).ok());
    return std::pair{row, *get(row).transfer_transaction_id};
  };
  auto [manual, downloaded] = make_pair();
  // The cleared status matters: an imported, uncleared row with a bank id is the pattern the
  // register treats as pending, and the pending refusal could then get in the way.
  exec("UPDATE transactions SET bank_transaction_id = 'FIT1', source = 'imported', status = 'cleared' WHERE id = " +
       std::to_string(downloaded));
  // Unlinking from the manual side would delete the downloaded row, so it is refused. The same
  // call from the downloaded side is allowed, because only the manual row is lost.
  EXPECT_EQ(error_text(unconvert_transfer(db(), manual)),
            "Validation error: This transfer was created from a downloaded bank transaction in 'Savings'. Remove the "
            "transfer from that transaction instead.");
  ASSERT_TRUE(unconvert_transfer(db(), downloaded).ok());
  EXPECT_EQ(count_rows(a), 0);

  auto [x, y] = make_pair();
  // Appending the row id gives each side its own bank id. With both sides downloaded, neither may
  // be deleted, so no side is left to unlink from.
  exec("UPDATE transactions SET bank_transaction_id = 'FIT-' || id WHERE id IN (" + std::to_string(x) + "," +
       std::to_string(y) + ")");
  EXPECT_EQ(error_text(unconvert_transfer(db(), x)),
            "Validation error: Both sides of this transfer came from downloaded bank transactions. Delete the one in "
            "'Savings' instead of unlinking it.");

  auto [s, t] = make_pair();
  const int64_t bill = insert(
      "INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
      "VALUES (?1, 'Rent', -5, 'monthly', '2026-01-01', '2026-02-01')",
      {b});
  // The override points at the created side as the payment entered for one occurrence. Unlinking
  // from the other side would delete that row and with it the record that the bill was paid.
  insert("INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, entered_transaction_id) "
         "VALUES (?1, '2026-01-01', ?2)",
         {bill, t});
  EXPECT_EQ(error_text(unconvert_transfer(db(), s)),
            "Validation error: This transfer records a scheduled bill payment in 'Savings'. Remove the transfer link "
            "from that transaction instead.");

  NewTransaction split = entry(a, "2026-01-10", -5);
  split.splits = {leg(-5, b)};
  const int64_t parent = create(split);
  // Split legs are refused from both ends, with different messages: the mirror is sent to the
  // parent's account, the parent to the splits editor.
  EXPECT_EQ(error_text(unconvert_transfer(db(), mirror_of(parent, 0))),
            "Validation error: This is one side of a split transaction in 'Checking'. Edit it there.");
  EXPECT_EQ(error_text(unconvert_transfer(db(), parent)),
            "Validation error: This transaction has splits. Transfers on split lines are removed in the splits "
            "editor.");
  // A pending row is told to be accepted first, not that it is no transfer, so the pending check
  // has to come before that one.
  const int64_t pending = add_pending(a, "2026-01-11", -2);
  EXPECT_EQ(error_text(unconvert_transfer(db(), pending)),
            "Validation error: Accept this transaction into the register first.");
}

}  // namespace
}  // namespace quillora::services::transfers
