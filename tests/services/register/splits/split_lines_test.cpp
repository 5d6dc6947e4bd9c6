// Replacing split lines: guards, mirror reuse, moves and recalculation.
#include "services/register/splits/split_lines.h"

#include <gtest/gtest.h>

#include "services/register/transactions/register_fixture.h"

namespace quillora::services::splits {
namespace {

using testing::error_text;

using SplitLinesTest = testing::RegisterAccountsTest;

// Sets up one row of each kind that can't be split, and a plain row of 35 for the checks on the
// lines themselves.
TEST_F(SplitLinesTest, GuardsRefuseMirrorsTransfersPendingAndBadSums) {
  NewTransaction split = entry(a, "2026-01-10", -50);
  split.splits = {category_line(-30, food), leg(-20, b)};
  const int64_t parent = create(split);
  const int64_t mirror = mirror_of(parent, 1);
  NewTransaction pair = entry(a, "2026-01-11", -5);
  pair.transfer_to_account_id = b;
  const int64_t pair_row = create(pair);
  const int64_t named = add_transaction(a, "2026-01-12", 7);
  // A transfer name alone, with no partner row, is enough for the row to be treated as part of a
  // transfer.
  exec("UPDATE transactions SET transfer_account_name = 'Opening Balance' WHERE id = " + std::to_string(named));
  const int64_t pending = add_pending(a, "2026-01-13", -9);
  const int64_t plain = add_transaction(a, "2026-01-14", 35);

  // The guards on the row apply even to an empty list of lines. In the last case 30 + 5 matches
  // the 35 of the row, so the sum check can't be what refuses it; only the line that is both
  // category and transfer can.
  struct Case {
    const char* name;
    int64_t id;
    std::vector<NewSplit> lines;
    const char* message;
  } cases[] = {
      {"missing", 4040, {}, "Not found: Transaction 4040 not found"},
      {"mirror", mirror, {}, "Validation error: This is one side of a split transaction in 'Checking'. Edit it there."},
      {"pair side", pair_row, {}, "Validation error: This transaction is part of a transfer and cannot be split."},
      {"pair peer", *get(pair_row).transfer_transaction_id, {},
       "Validation error: This transaction is part of a transfer and cannot be split."},
      {"named", named, {}, "Validation error: This transaction is part of a transfer and cannot be split."},
      {"pending", pending, {}, "Validation error: Accept this transaction into the register first, then split it."},
      {"sum", plain, {category_line(10), category_line(20)},
       "Validation error: Split amounts (30.00) must sum to transaction amount (35.00)"},
      {"leg and category", plain, {category_line(30), NewSplit{food, 5, std::nullopt, b, std::nullopt}},
       "Validation error: A split line can be a category or a transfer, not both"},
  };
  for (const auto& k : cases) EXPECT_EQ(error_text(set_transaction_splits(db(), k.id, k.lines)), k.message) << k.name;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transaction_splits WHERE transaction_id = ?1", {plain}), 0);

  // Once cleared, the imported row is no longer pending and may be split.
  exec("UPDATE transactions SET status = 'cleared' WHERE id = " + std::to_string(pending));
  EXPECT_TRUE(set_transaction_splits(db(), pending, {category_line(-9, food)}).ok());
  // The lines add up to 35.004, so a difference of less than half a cent from the row's amount is
  // tolerated.
  EXPECT_TRUE(set_transaction_splits(db(), plain, {category_line(10), category_line(20), category_line(5.004)}).ok());
}

// Mirrors are matched by account, not by line position. A leg that stays with its account can then
// change its place, amount and memo without the other account losing the row's id or its cleared
// status.
TEST_F(SplitLinesTest, LegKeepingItsAccountKeepsItsMirrorAndStatus) {
  NewTransaction in = entry(a, "2026-01-10", -50);
  in.splits = {category_line(-30, food), leg(-20, b)};
  const int64_t parent = create(in);
  const int64_t mirror = mirror_of(parent, 1);
  exec("UPDATE transactions SET status = 'cleared' WHERE id = " + std::to_string(mirror));

  ASSERT_TRUE(set_transaction_splits(db(), parent, {leg(-25, b, "moved up"), category_line(-25, food)}).ok());
  EXPECT_EQ(mirror_of(parent, 0), mirror);
  const Transaction m = get(mirror);
  EXPECT_EQ(m.amount, 25);
  EXPECT_EQ(m.memo, "moved up");
  EXPECT_EQ(m.status, "cleared");
  EXPECT_EQ(count_rows(b), 1);
  EXPECT_EQ(balance(b), 25);

  // Moving the leg to another account replaces its mirror.
  ASSERT_TRUE(set_transaction_splits(db(), parent, {leg(-25, c), category_line(-25, food)}).ok());
  EXPECT_EQ(count_rows(b), 0);
  EXPECT_EQ(balance(b), 0);
  // The replacement is a new row that starts out uncleared, since the status belonged to the old
  // mirror.
  const Transaction moved = get(mirror_of(parent, 0));
  EXPECT_EQ(moved.account_id, c);
  EXPECT_EQ(moved.status, "uncleared");
  EXPECT_EQ(balance(c), 25);

  // An empty list removes the lines and the mirrors; the category stays NULL.
  exec("UPDATE transactions SET updated_at = '2000-01-01 00:00:00' WHERE id = " + std::to_string(parent));
  ASSERT_TRUE(set_transaction_splits(db(), parent, {}).ok());
  EXPECT_FALSE(get(parent).has_splits);
  EXPECT_FALSE(get(parent).category_id);
  // Removing the lines does not touch the parent's timestamp.
  EXPECT_EQ(get(parent).updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(count_rows(c), 0);
  EXPECT_EQ(balance(c), 0);
  // The account's balance comes from the parent's own amount, so it stays at -50 whatever its
  // lines do.
  EXPECT_EQ(balance(a), -50);
}

// When several legs share an account, its mirrors are handed out in line order, ignoring other
// lines. The first mirror goes from 30 to 15 and the second from 20 to 25, making 40, although
// both legs moved down a place behind the new category line.
TEST_F(SplitLinesTest, TwoLegsToOneAccountReuseItsMirrorsInOrder) {
  NewTransaction in = entry(a, "2026-01-10", -50);
  in.splits = {leg(-30, b), leg(-20, b)};
  const int64_t parent = create(in);
  const int64_t first = mirror_of(parent, 0), second = mirror_of(parent, 1);
  ASSERT_TRUE(set_transaction_splits(db(), parent, {category_line(-10), leg(-15, b), leg(-25, b)}).ok());
  EXPECT_EQ(mirror_of(parent, 1), first);
  EXPECT_EQ(mirror_of(parent, 2), second);
  EXPECT_EQ(get(first).amount, 15);
  EXPECT_EQ(get(second).amount, 25);
  EXPECT_EQ(balance(b), 40);
}

// A line with a transfer name but no account keeps its name and category and creates no mirror. A
// line with a linked account drops the name it was given, so the name is stored only where there
// is no account to take it from.
TEST_F(SplitLinesTest, OrphanLegStoresOnlyItsName) {
  const int64_t plain = add_transaction(a, "2026-01-10", -10);
  NewSplit orphan{food, -4, std::nullopt, std::nullopt, "Closed Bank"};
  NewSplit linked{std::nullopt, -6, std::nullopt, b, "ignored"};
  ASSERT_TRUE(set_transaction_splits(db(), plain, {orphan, linked}).ok());
  EXPECT_EQ(query_text("SELECT transfer_account_name FROM transaction_splits WHERE sort_order = 0"), "Closed Bank");
  EXPECT_EQ(query_int("SELECT category_id FROM transaction_splits WHERE sort_order = 0"), food);
  EXPECT_FALSE(query_text("SELECT transfer_account_name FROM transaction_splits WHERE sort_order = 1"));
  EXPECT_EQ(count_rows(b), 1);
}

TEST_F(SplitLinesTest, AFailedLineLeavesEverythingAsItWas) {
  NewTransaction in = entry(a, "2026-01-10", -50);
  in.category_id = food;
  const int64_t row = create(in);
  // Category 9999 fails on the foreign key after the first line is written.
  auto r = set_transaction_splits(db(), row, {category_line(-20, food), category_line(-30, 9999)});
  EXPECT_EQ(error_text(r), "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(get(row).category_id, food);
  EXPECT_FALSE(get(row).has_splits);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transaction_splits"), 0);
}

}  // namespace
}  // namespace quillora::services::splits
