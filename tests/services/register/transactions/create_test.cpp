// Entering transactions: the checks, the three shapes and the balances.
#include "services/register/transactions/create.h"

#include <gtest/gtest.h>

#include "services/register/transactions/register_fixture.h"

namespace quillora::services::transactions {
namespace {

using testing::error_text;

// Each test enters transactions through `create_transaction` and reads the ledger back, so it
// checks both the returned answer and what was stored. The first test feeds one faulty entry after
// another and then counts rows, which shows that a refusal leaves nothing behind. The other three
// take the plain row, the transfer pair and the split parent with its leg mirrors in turn,
// following the links between rows and comparing stored account balances.
class CreateTest : public testing::RegisterTest {};

TEST_F(CreateTest, RefusesBadEntriesBeforeWriting) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  struct Case {
    const char* name;
    NewTransaction in;
    const char* message;
  };
  // Starts each case from the same valid entry on account `a` and lets the case spoil it, so the
  // message can come only from what that case changed.
  auto with = [&](auto set) {
    NewTransaction in = entry(a, "2026-01-10", -5);
    set(in);
    return in;
  };
  // The sum case is off by 0.02: 60 + 40 gives 100.00 against 100.02. The leg to account 777 does
  // add up, -1 + -4 = -5, so it gets past the sum and fails on the missing account.
  std::vector<Case> cases = {
      {"blank payee", with([](auto& in) { in.payee = "   "; }), "Validation error: Payee cannot be empty"},
      {"empty date", with([](auto& in) { in.date = ""; }), "Validation error: Date is required"},
      {"blank date", with([](auto& in) { in.date = " "; }),
       "Validation error: Invalid date:   (expected YYYY-MM-DD)"},
      {"no such day", with([](auto& in) { in.date = "2026-02-30"; }),
       "Validation error: Invalid date: 2026-02-30 (expected YYYY-MM-DD)"},
      {"status case", with([](auto& in) { in.status = "Cleared"; }), "Validation error: Invalid status: Cleared"},
      {"transfer with splits", with([&](auto& in) {
         in.transfer_to_account_id = b;
         in.splits = {category_line(-5)};
       }),
       "Validation error: A transfer cannot also have splits. Make one of its split lines a transfer instead."},
      {"transfer to itself", with([&](auto& in) { in.transfer_to_account_id = a; }),
       "Validation error: Cannot transfer to the same account"},
      {"split sum", with([](auto& in) {
         in.amount = 100.02;
         in.splits = {category_line(60), category_line(40)};
       }),
       "Validation error: Split amounts (100.00) must sum to transaction amount (100.02)"},
      {"leg with category", with([&](auto& in) {
         in.splits = {NewSplit{add_category("X"), -5, std::nullopt, b, std::nullopt}};
       }),
       "Validation error: A split line can be a category or a transfer, not both"},
      {"leg to itself", with([&](auto& in) { in.splits = {leg(-5, a)}; }),
       "Validation error: Cannot transfer to the same account"},
      {"leg to nowhere", with([&](auto& in) { in.splits = {category_line(-1), leg(-4, 777)}; }),
       "Not found: Account 777 not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(create_transaction(db(), c.in)), c.message) << c.name;
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transaction_splits"), 0);
  // A missing account or category fails on the foreign key, storing nothing.
  EXPECT_EQ(error_text(create_transaction(db(), entry(555, "2026-01-10", -5))),
            "Database error: FOREIGN KEY constraint failed");
}

TEST_F(CreateTest, PlainRowKeepsTextsAsReceivedAndItsCategory) {
  const int64_t a = add_account("Checking");
  const int64_t food = add_category("Food");
  NewTransaction in = entry(a, "2026-01-10", -12.34, " Corner Shop ");
  in.category_id = food;
  in.memo = "milk";
  in.check_number = "0101";
  const Transaction t = get(create(in));
  // The spaces around the payee stay: a payee of spaces alone is refused, but what is stored is
  // not trimmed.
  EXPECT_EQ(t.payee, " Corner Shop ");
  EXPECT_EQ(t.category_id, food);
  EXPECT_EQ(t.status, "uncleared");
  EXPECT_EQ(t.source, "manual");
  EXPECT_FALSE(t.bank_transaction_id);
  EXPECT_EQ(t.check_number, "0101");
  EXPECT_EQ(t.balance_after, -12.34);
  EXPECT_EQ(balance(a), -12.34);
}

TEST_F(CreateTest, TransferPairLinksBothSidesWithoutCategory) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  NewTransaction in = entry(a, "2026-01-10", -100);
  in.memo = "move";
  in.check_number = "77";
  in.status = "cleared";
  // The entry carries a category although it is a transfer; both rows are expected to drop it.
  in.category_id = add_category("Food");
  in.transfer_to_account_id = b;
  in.splits = {};
  const Transaction row = get(create(in));
  ASSERT_TRUE(row.transfer_transaction_id);
  // The peer is reached through the link on the entered row. Its amount has the opposite sign, and
  // memo and status are copied, while the check number stays on the entered side.
  const Transaction mirror = get(*row.transfer_transaction_id);
  EXPECT_EQ(row.account_id, a);
  EXPECT_FALSE(row.category_id);
  EXPECT_EQ(row.check_number, "77");
  EXPECT_EQ(mirror.account_id, b);
  EXPECT_EQ(mirror.amount, 100);
  EXPECT_EQ(mirror.memo, "move");
  EXPECT_FALSE(mirror.check_number);
  EXPECT_FALSE(mirror.category_id);
  EXPECT_EQ(mirror.status, "cleared");
  EXPECT_EQ(mirror.transfer_transaction_id, row.id);
  EXPECT_EQ(balance(a), -100);
  EXPECT_EQ(balance(b), 100);
}

TEST_F(CreateTest, SplitTransactionWritesLinesAndLegMirrors) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t food = add_category("Food");
  NewTransaction in = entry(a, "2026-01-10", -50, "Bank");
  in.category_id = food;
  in.memo = "parent memo";
  in.check_number = "1234";
  in.status = "cleared";
  // The legs add up to the parent, -30 + -20 = -50, and both aim at one account, so position,
  // amount and memo tell the mirrors apart.
  in.splits = {leg(-30, b, "first"), leg(-20, b, "second")};
  const int64_t parent = create(in);
  const Transaction p = get(parent);
  EXPECT_TRUE(p.has_splits);
  EXPECT_FALSE(p.category_id);
  for (int64_t pos : {0, 1}) {
    const Transaction m = get(mirror_of(parent, pos));
    EXPECT_EQ(m.account_id, b);
    EXPECT_EQ(m.amount, pos == 0 ? 30 : 20);
    EXPECT_EQ(m.memo, pos == 0 ? "first" : "second");
    // Unlike a transfer pair, a leg mirror does not take the parent's cleared status, though it
    // does take the check number.
    EXPECT_EQ(m.status, "uncleared");
    EXPECT_EQ(m.check_number, "1234");
    EXPECT_EQ(m.date, "2026-01-10");
    EXPECT_EQ(m.payee, "Bank");
    EXPECT_EQ(m.transfer_transaction_id, parent);
  }
  EXPECT_EQ(balance(a), -50);
  EXPECT_EQ(balance(b), 50);

  // The lines sum to 100 against 100.004. A gap of 0.004 is accepted, where the 0.02 in the
  // refusal test is not.
  NewTransaction cat = entry(a, "2026-01-11", 100.004);
  cat.category_id = food;
  cat.splits = {category_line(60, food), category_line(40)};
  const int64_t split = create(cat);
  EXPECT_FALSE(get(split).category_id);
  // One of the two lines has no category and must stay so: the parent's category is dropped, not
  // handed down.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transaction_splits WHERE transaction_id = ?1 AND category_id IS NULL",
                      {split}),
            1);
  // Still the two mirrors of the first entry, since category lines write no row in another
  // account.
  EXPECT_EQ(count_rows(b), 2);
}

}  // namespace
}  // namespace quillora::services::transactions
