// Editing rows: three-state fields, guards, peer sync and leg headers.
#include "services/register/transactions/update.h"

#include <gtest/gtest.h>

#include "services/register/transactions/register_fixture.h"

namespace quillora::services::transactions {
namespace {

using testing::error_text;

class UpdateTest : public testing::RegisterAccountsTest {
 protected:
  // Starts a request that carries nothing but the id, so what a test sets afterwards is exactly
  // what the update is asked to write.
  static UpdateTransaction edit(int64_t id) {
    UpdateTransaction in;
    in.id = id;
    return in;
  }
  Result<Transaction> update(const UpdateTransaction& in) { return update_transaction(db(), in); }
  // Returns the id of the row given to create; tests reach the other side through its
  // transfer_transaction_id.
  int64_t pair(double amount) {
    NewTransaction in = entry(a, "2026-01-10", amount);
    in.transfer_to_account_id = b;
    return create(in);
  }
  int64_t split_with_legs() {
    NewTransaction in = entry(a, "2026-01-10", -50);
    in.check_number = "100";
    in.splits = {category_line(-10, food), leg(-15, c), leg(-25, b)};
    return create(in);
  }
};

// A Tri field has three states: left alone, it is not written; {true, nullopt} writes null; {true,
// value} writes the value.
TEST_F(UpdateTest, OnlyTheGivenFieldsAreWrittenAndNullClearsThree) {
  NewTransaction in = entry(a, "2026-01-10", -5, "Shop");
  in.memo = "m";
  in.check_number = "9";
  in.category_id = food;
  const int64_t id = create(in);
  // A fixed old stamp makes any later touch of updated_at visible without waiting for the clock to
  // move.
  exec("UPDATE transactions SET updated_at = '2000-01-01 00:00:00'");

  // A request with no fields succeeds but counts as no edit, so even the timestamp stays.
  ASSERT_TRUE(update(edit(id)).ok());
  Transaction t = get(id);
  EXPECT_EQ(t.updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(t.memo, "m");

  UpdateTransaction clear = edit(id);
  clear.memo = db::Tri<std::string>{true, std::nullopt};
  // An empty string is a value, not a request to clear: it is read back as "" and not as null.
  clear.check_number = db::Tri<std::string>{true, ""};
  clear.category_id = db::Tri<int64_t>{true, std::nullopt};
  // Payee text is stored with its outer spaces. Blankness is tested for the refusal, but the
  // stored value is not trimmed.
  clear.payee = " Shop ";
  clear.amount = -7.25;
  ASSERT_TRUE(update(clear).ok());
  t = get(id);
  EXPECT_FALSE(t.memo);
  EXPECT_EQ(t.check_number, "");
  EXPECT_FALSE(t.category_id);
  EXPECT_EQ(t.payee, " Shop ");
  EXPECT_NE(t.updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(balance(a), -7.25);
  EXPECT_EQ(t.balance_after, -7.25);
}

// All cases share the rows made here, and the checks after the loop confirm that the refused edits
// left the plain row as it was.
TEST_F(UpdateTest, RefusalsComeInOrderAndWriteNothing) {
  const int64_t plain = add_transaction(a, "2026-01-10", -5);
  const int64_t pair_row = pair(-20);
  const int64_t parent = split_with_legs();
  const int64_t mirror = mirror_of(parent, 2);
  const int64_t pending = add_pending(a, "2026-01-11", -3);
  // Builds a fresh request for the id and lets the given lambda set the fields, so each table
  // entry shows only its own change.
  auto with = [](int64_t id, auto set) {
    UpdateTransaction in = edit(id);
    set(in);
    return in;
  };
  struct Case {
    const char* name;
    UpdateTransaction in;
    const char* message;
  };
  // The split requests on the transfer and on the pending row match those rows' amounts, so the
  // sum check cannot be what refuses them. The amount sent to the split parent is the -50 it
  // already has: supplying the field is refused even when nothing would change.
  std::vector<Case> cases = {
      {"mirror date", with(mirror, [](auto& in) { in.date = "2026-02-01"; }),
       "Validation error: This is one side of a split transaction in 'Checking'. Edit it there."},
      {"missing", with(5150, [](auto& in) { in.memo = db::Tri<std::string>{true, "x"}; }),
       "Not found: Transaction 5150 not found"},
      {"split a transfer", with(pair_row, [&](auto& in) { in.splits = std::vector<NewSplit>{category_line(-20)}; }),
       "Validation error: This transaction is part of a transfer and cannot be split."},
      {"split a pending row", with(pending, [&](auto& in) { in.splits = std::vector<NewSplit>{category_line(-3)}; }),
       "Validation error: Accept this transaction into the register first, then split it."},
      {"category on transfer", with(pair_row, [&](auto& in) { in.category_id = db::Tri<int64_t>{true, food}; }),
       "Validation error: This transaction is part of a transfer, which carries no category."},
      {"category on split parent", with(parent, [&](auto& in) { in.category_id = db::Tri<int64_t>{true, food}; }),
       "Validation error: This transaction has splits. Set categories on its split lines"},
      {"amount on split parent", with(parent, [](auto& in) { in.amount = -50; }),
       "Validation error: This transaction has splits. Change the amount by editing its splits"},
      {"blank date", with(plain, [](auto& in) { in.date = "  "; }), "Validation error: Date is required"},
      {"bad date", with(plain, [](auto& in) { in.date = "2026-1-2"; }),
       "Validation error: Invalid date: 2026-1-2 (expected YYYY-MM-DD)"},
      {"blank payee", with(plain, [](auto& in) { in.payee = "\t"; }), "Validation error: Payee cannot be empty"},
      {"status case", with(plain, [](auto& in) { in.status = "Reconciled"; }),
       "Validation error: Invalid status: Reconciled"},
      {"status on pending", with(pending, [](auto& in) { in.status = "cleared"; }),
       "Validation error: Accept this transaction into the register first, then change its status."},
      {"bad split sum", with(plain, [](auto& in) {
         // New lines are checked against the new amount in the same request, not the stored -5:
         // -60 - 40.01 = -100.01, which misses -100 by a cent.
         in.amount = -100;
         in.splits = std::vector<NewSplit>{category_line(-60), category_line(-40.01)};
       }),
       "Validation error: Split amounts (-100.01) must sum to transaction amount (-100.00)"},
  };
  for (const auto& k : cases) EXPECT_EQ(error_text(update(k.in)), k.message) << k.name;
  // The last case sent an amount and lines together, so the old amount and the missing splits show
  // that neither half was written.
  EXPECT_EQ(get(plain).amount, -5);
  EXPECT_FALSE(get(plain).has_splits);

  // Null category is always accepted; an equal category on a transfer too.
  EXPECT_TRUE(update(with(pair_row, [](auto& in) { in.category_id = db::Tri<int64_t>{true, std::nullopt}; })).ok());
  EXPECT_TRUE(update(with(parent, [](auto& in) { in.category_id = db::Tri<int64_t>{true, std::nullopt}; })).ok());
  // A mirror takes memo and status edits; a pending row field edits and [].
  EXPECT_TRUE(update(with(mirror, [](auto& in) {
                in.memo = db::Tri<std::string>{true, "mine"};
                in.status = "cleared";
              })).ok());
  EXPECT_TRUE(update(with(pending, [](auto& in) {
                in.payee = "Renamed";
                // An empty list asks for no lines, so the rule against splitting a pending row
                // does not apply.
                in.splits = std::vector<NewSplit>{};
              })).ok());
}

// The edit goes in through the peer, so syncing must work from either side. The amount is copied
// with its sign flipped, date and memo as they are, while status stays with the side that was
// edited.
TEST_F(UpdateTest, PairSidesStayInStepExceptStatusAndCategory) {
  const int64_t row = pair(-20);
  const int64_t peer = *get(row).transfer_transaction_id;
  UpdateTransaction in = edit(peer);
  in.amount = 25;
  in.memo = db::Tri<std::string>{true, std::nullopt};
  in.date = "2026-01-15";
  in.status = "reconciled";
  ASSERT_TRUE(update(in).ok());
  EXPECT_EQ(get(row).amount, -25);
  EXPECT_EQ(get(row).date, "2026-01-15");
  EXPECT_FALSE(get(row).memo);
  EXPECT_EQ(get(row).status, "uncleared");
  EXPECT_EQ(query_text("SELECT status FROM transactions WHERE id = ?1", {peer}), "reconciled");
  EXPECT_EQ(balance(a), -25);
  EXPECT_EQ(balance(b), 25);
}

// A leg mirror is tied to one line of the parent, not to the whole row. Handling the parent as an
// ordinary transfer peer would overwrite its memo with the leg's note.
TEST_F(UpdateTest, MirrorMemoEditNeverReachesTheSplitParent) {
  const int64_t parent = split_with_legs();
  exec("UPDATE transactions SET memo = 'parent' WHERE id = " + std::to_string(parent));
  const int64_t mirror = mirror_of(parent, 1);
  UpdateTransaction in = edit(mirror);
  in.memo = db::Tri<std::string>{true, "leg note"};
  ASSERT_TRUE(update(in).ok());
  EXPECT_EQ(get(mirror).memo, "leg note");
  EXPECT_EQ(get(parent).memo, "parent");
  // Still the total of all three lines, not the -15 of the edited leg.
  EXPECT_EQ(get(parent).amount, -50);
}

TEST_F(UpdateTest, ParentHeaderReachesEveryLegMirror) {
  const int64_t parent = split_with_legs();
  UpdateTransaction in = edit(parent);
  in.date = "2026-03-01";
  in.check_number = db::Tri<std::string>{true, "101"};
  in.memo = db::Tri<std::string>{true, "parent only"};
  ASSERT_TRUE(update(in).ok());
  // Both transfer legs are checked, since updating just the first mirror would leave the split
  // with two dates.
  for (int64_t pos : {1, 2}) {
    const Transaction m = get(mirror_of(parent, pos));
    EXPECT_EQ(m.date, "2026-03-01");
    EXPECT_EQ(m.check_number, "101");
    // The legs were created without a memo, so null here shows that the parent's memo was not
    // passed on along with the date and check number.
    EXPECT_FALSE(m.memo);
  }
}

TEST_F(UpdateTest, NewLinesReplaceOldOnesAndClearTheCategory) {
  NewTransaction in = entry(a, "2026-01-10", -100);
  in.category_id = food;
  const int64_t id = create(in);
  UpdateTransaction up = edit(id);
  // A category sent together with lines is accepted but loses to them: the row ends up split and
  // without a category.
  up.category_id = db::Tri<int64_t>{true, food};
  // -60 - 40.004 = -100.004, within tolerance of -100. The leg is not rounded to fit, so its
  // mirror carries the full 40.004.
  up.splits = std::vector<NewSplit>{category_line(-60, food), leg(-40.004, b)};
  ASSERT_TRUE(update(up).ok());
  EXPECT_FALSE(get(id).category_id);
  EXPECT_TRUE(get(id).has_splits);
  EXPECT_DOUBLE_EQ(balance(b), 40.004);

  // An empty list removes every line, and the category in the same request is then accepted. The
  // guard on split parents must therefore judge the row as it will be after the edit, not as it is
  // stored.
  UpdateTransaction none = edit(id);
  none.splits = std::vector<NewSplit>{};
  none.category_id = db::Tri<int64_t>{true, food};
  ASSERT_TRUE(update(none).ok());
  EXPECT_FALSE(get(id).has_splits);
  EXPECT_EQ(get(id).category_id, food);
  // Dropping the lines also deletes the leg's mirror. A mirror left behind would keep its 40.004
  // in the other account's balance.
  EXPECT_EQ(count_rows(b), 0);
  EXPECT_EQ(balance(b), 0);
}

}  // namespace
}  // namespace quillora::services::transactions
