// Entering occurrences, one at a time and in batches, and taking them back.
#include "services/planning/recurring/entering.h"

#include <gtest/gtest.h>

#include "services/planning/recurring/recurring_fixture.h"
#include "support/captured_log.h"

namespace quillora::services::recurring {
namespace {

using testing::error_text;

// Occurrences of bills are entered as ledger rows, one at a time or in a batch, then checked
// through the row values, the override state and the account balances. Entering stamps the
// occurrence's override with the id of the new row, and un-entering uses that link to remove the
// row again. Skipped and dismissed occurrences have to be undone before they can be entered
// singly, and an entered one has to be un-entered before its override can be undone.
class EnteringTest : public testing::RecurringTest {
 protected:
  // A monthly transfer from the first account to the second. Creation keeps the magnitude only, so
  // a negative argument makes the same bill as a positive one.
  int64_t transfer_bill(double amount = 100) {
    NewRecurringBill in = bill(a, "2025-01-01", "monthly", amount);
    in.is_transfer = true;
    in.transfer_to_account_id = b;
    return create(in);
  }
  // The column name is joined into the SQL because a name cannot be bound as a parameter, so pass
  // only fixed names. A NULL column comes back as nullopt.
  std::optional<std::string> text(const char* column, int64_t row) {
    return query_text(std::string("SELECT ") + column + " FROM transactions WHERE id = ?1", {row});
  }
  double amount_of(int64_t row) { return query_double("SELECT amount FROM transactions WHERE id = ?1", {row}); }
  static BatchOccurrenceRef ref(int64_t bill_id, std::string date) { return {bill_id, std::move(date)}; }
};

// Three sources are set up for one occurrence: the input gives the amount, the override the payee,
// and the bill the memo and category.
TEST_F(EnteringTest, ValuesComeFromTheInputThenTheOverrideThenTheBill) {
  const int64_t cat = add_category("Utilities");
  NewRecurringBill in = bill(a, "2025-01-01");
  in.memo = "bill memo";
  in.category_id = cat;
  const int64_t id = create(in);
  EditOccurrenceInput edit{id, "2025-02-01", {true, -80.0}, {true, "Override Co"}, {}};
  ASSERT_EQ(error_text(edit_occurrence_override(db(), edit)), "");

  EnterOccurrenceInput zero = occurrence(id, "2025-02-01");
  // Zero is a real amount and not a missing one, so it must win over the override's -80 and the
  // bill's -50.
  zero.amount = 0.0;
  zero.txn_date = "2025-02-03";
  zero.check_number = "1001";
  auto row = enter_occurrence(db(), zero);
  ASSERT_TRUE(row.ok()) << error_text(row);
  EXPECT_EQ(amount_of(*row), 0);
  EXPECT_EQ(text("payee", *row), "Override Co");
  EXPECT_EQ(text("memo", *row), "bill memo");
  EXPECT_EQ(text("date", *row), "2025-02-03");
  EXPECT_EQ(text("check_number", *row), "1001");
  EXPECT_EQ(text("status", *row), "uncleared");
  EXPECT_EQ(text("source", *row), "recurring");
  EXPECT_EQ(query_int("SELECT category_id FROM transactions WHERE id = ?1", {*row}), cat);
  EXPECT_EQ(state_of(id, "2025-02-01"), "entered");
  EXPECT_EQ(state_of(id, "2025-02-03"), "none");  // keyed by the occurrence, never the row's date

  // March has no override and no input values, so the row takes everything from the bill. The
  // February row is worth 0, which leaves the balance at -50.
  const int64_t plain = enter(id, "2025-03-01");
  EXPECT_EQ(amount_of(plain), -50);
  EXPECT_EQ(text("payee", plain), "Power Co");
  EXPECT_EQ(balance(a), -50);
}

TEST_F(EnteringTest, ATransferIsOneLinkedPairEnteredOnce) {
  const int64_t cat = add_category("Utilities");
  // The bill stores 100; the signs on the two rows come from their sides, -100 at the source and
  // 100 at the target.
  const int64_t id = transfer_bill(-100);
  EnterOccurrenceInput in = occurrence(id, "2025-01-01");
  // The category is accepted in the input but kept off both rows, and the check number goes on the
  // source row alone.
  in.category_id = cat;
  in.check_number = "77";
  auto row = enter_occurrence(db(), in);
  ASSERT_TRUE(row.ok()) << error_text(row);
  // Each row holds the other's id, so the pair can be followed from either side.
  const int64_t mirror = query_int("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {*row});
  EXPECT_EQ(query_int("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {mirror}), *row);
  EXPECT_EQ(amount_of(*row), -100);
  EXPECT_EQ(amount_of(mirror), 100);
  EXPECT_FALSE(text("category_id", *row));
  EXPECT_FALSE(text("category_id", mirror));
  EXPECT_EQ(text("check_number", *row), "77");
  EXPECT_FALSE(text("check_number", mirror));
  EXPECT_EQ(query_int("SELECT account_id FROM transactions WHERE id = ?1", {mirror}), b);
  EXPECT_EQ(balance(a), -100);
  EXPECT_EQ(balance(b), 100);

  // Entering it again answers the same row and writes nothing.
  EXPECT_EQ(enter(id, "2025-01-01"), *row);
  EXPECT_EQ(rows(a) + rows(b), 2);

  // Un-entering removes both rows and both balances follow.
  ASSERT_EQ(error_text(unenter_occurrence(db(), id, "2025-01-01")), "");
  EXPECT_EQ(rows(a) + rows(b), 0);
  // The override held nothing but the stamp, so it goes as well.
  EXPECT_EQ(overrides(id), 0);
  EXPECT_EQ(balance(a), 0);
  EXPECT_EQ(balance(b), 0);
}

TEST_F(EnteringTest, AStaleStampIsEnteredAnew) {
  const int64_t id = create(bill(a, "2025-01-01"));
  // Foreign keys are off for this insert, so the stamp can point at a row that does not exist.
  // Trusting the stamp would answer 9999 with no ledger row behind it.
  exec("PRAGMA foreign_keys = OFF; INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, "
       "entered_transaction_id) VALUES (" + std::to_string(id) + ", '2025-01-01', 9999); PRAGMA foreign_keys = ON;");
  const int64_t row = enter(id, "2025-01-01");
  EXPECT_NE(row, 9999);
  // The existing override gets the new row's id, which makes the next entry of this occurrence
  // find a real row.
  EXPECT_EQ(query_int("SELECT entered_transaction_id FROM recurring_bill_overrides WHERE recurring_bill_id = ?1",
                      {id}),
            row);
  EXPECT_EQ(rows(a), 1);
}

TEST_F(EnteringTest, Refusals) {
  const int64_t id = create(bill(a, "2025-01-01"));
  ASSERT_EQ(error_text(skip_occurrence(db(), id, "2025-01-01")), "");
  ASSERT_EQ(error_text(dismiss_occurrence(db(), id, "2025-02-01")), "");
  const int64_t orphan = transfer_bill();
  exec("UPDATE recurring_bills SET transfer_to_account_id = NULL WHERE id = " + std::to_string(orphan));
  // The last two cases also fix the order of checks: a malformed date is reported even when the
  // bill is unknown, and the row's own date is held to the same format.
  struct Case {
    EnterOccurrenceInput in;
    const char* message;
  } cases[] = {
      {occurrence(id, "2025-01-01"), "Validation error: Cannot enter a skipped occurrence. Undo the skip first"},
      {occurrence(id, "2025-02-01"), "Validation error: Cannot enter a dismissed occurrence. Undo the dismissal first"},
      {occurrence(orphan, "2025-01-01"), "Validation error: Transfer bill missing target account"},
      {occurrence(555, "2025-01-01"), "Not found: Recurring bill 555 not found"},
      {occurrence(555, "2025-1-01"), "Validation error: Invalid date: 2025-1-01 (expected YYYY-MM-DD)"},
      {[&] { auto in = occurrence(id, "2025-03-01"); in.txn_date = "soon"; return in; }(),
       "Validation error: Invalid date: soon (expected YYYY-MM-DD)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(enter_occurrence(db(), c.in)), c.message) << c.message;
  EXPECT_EQ(rows(a) + rows(b), 0);
  // A refused entry must leave no stamp, or the occurrence would look handled without a row.
  EXPECT_EQ(state_of(orphan, "2025-01-01"), "none");
}

TEST_F(EnteringTest, OccurrenceCommandsTakeOnlyRealDatesButUndoAndUnenterTakeAnyText) {
  const int64_t id = create(bill(a, "2025-01-01"));
  const std::string bad = "Validation error: Invalid date: 2025-02-30 (expected YYYY-MM-DD)";
  EXPECT_EQ(error_text(skip_occurrence(db(), 777, "2025-02-30")), bad);  // before the bill's existence
  EXPECT_EQ(error_text(dismiss_occurrence(db(), id, "2025-02-30")), bad);
  EditOccurrenceInput edit{id, "2025-02-30", {true, -1.0}, {}, {}};
  EXPECT_EQ(error_text(edit_occurrence_override(db(), edit)), bad);
  // The same impossible date passes when no field is given, because such an edit has nothing to
  // store.
  EXPECT_EQ(error_text(edit_occurrence_override(db(), EditOccurrenceInput{id, "2025-02-30", {}, {}, {}})), "");
  // The first item is valid, yet it is not entered: one bad date refuses the batch.
  EXPECT_EQ(error_text(enter_occurrences_batch(db(), {ref(id, "2025-01-01"), ref(id, "2025-02-30")})), bad);
  EXPECT_EQ(rows(a), 0);
  EXPECT_EQ(error_text(skip_occurrence(db(), 777, "2025-02-01")), "Not found: Recurring bill 777 not found");

  // Inserted directly, since skipping refuses a date like this. Un-entering and undoing accept it,
  // so an override with an unreadable date can still be removed.
  exec("INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_skipped) VALUES (" +
       std::to_string(id) + ", 'junk', 1)");
  EXPECT_EQ(error_text(unenter_occurrence(db(), id, "junk")), "");
  EXPECT_EQ(error_text(undo_occurrence_override(db(), id, "junk")), "");
  EXPECT_EQ(overrides(id), 0);
}

TEST_F(EnteringTest, AnEnteredOccurrenceIsUnenteredBeforeItsOverrideCanBeUndone) {
  const int64_t id = create(bill(a, "2025-01-01"));
  EditOccurrenceInput edit{id, "2025-01-01", {true, -60.0}, {}, {}};
  ASSERT_EQ(error_text(edit_occurrence_override(db(), edit)), "");
  enter(id, "2025-01-01");
  // Undoing now would drop the stamp and leave the ledger row with nothing pointing at it.
  EXPECT_EQ(error_text(undo_occurrence_override(db(), id, "2025-01-01")),
            "Validation error: Cannot undo an entered occurrence. Un-enter it first");
  EXPECT_EQ(state_of(id, "2025-01-01"), "entered");
  // Un-entering keeps the edited amount and drops only the stamp.
  ASSERT_EQ(error_text(unenter_occurrence(db(), id, "2025-01-01")), "");
  EXPECT_EQ(rows(a), 0);
  // An empty state means an override exists but is not entered, skipped or dismissed; "none" means
  // there is no override.
  EXPECT_EQ(state_of(id, "2025-01-01"), "");
  EXPECT_EQ(query_double("SELECT amount FROM recurring_bill_overrides WHERE recurring_bill_id = ?1", {id}), -60);
  ASSERT_EQ(error_text(undo_occurrence_override(db(), id, "2025-01-01")), "");
  EXPECT_EQ(overrides(id), 0);
  // Never entered: succeeds and deletes nothing.
  const int64_t kept = add_transaction(a, "2025-01-05", -1);
  EXPECT_EQ(error_text(unenter_occurrence(db(), id, "2025-04-01")), "");
  EXPECT_EQ(error_text(unenter_occurrence(db(), 4321, "2025-04-01")), "");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE id = ?1", {kept}), 1);
}

TEST_F(EnteringTest, ABatchEntersOnceEachAndPassesOverHandledOccurrences) {
  const int64_t id = create(bill(a, "2025-01-01"));
  const int64_t move = transfer_bill(40);
  ASSERT_EQ(error_text(skip_occurrence(db(), id, "2025-03-01")), "");
  const int64_t earlier = enter(id, "2025-04-01");
  // January is entered once and its repeat is passed over, as are the skipped March and the
  // already entered April. With the transfer and February that makes 3 entered and 3 skipped.
  auto result = enter_occurrences_batch(
      db(), {ref(id, "2025-01-01"), ref(id, "2025-01-01"), ref(id, "2025-03-01"), ref(id, "2025-04-01"),
             ref(move, "2025-02-01"), ref(id, "2025-02-01")});
  ASSERT_TRUE(result.ok()) << error_text(result);
  ASSERT_EQ(result->entered.size(), 3u);
  EXPECT_EQ(result->skipped, 3);
  // Results follow the order of the items, so the second is the transfer, and its reported id is
  // the source row and not the mirror.
  EXPECT_EQ(query_int("SELECT account_id FROM transactions WHERE id = ?1", {result->entered[1]}), a);
  EXPECT_NE(result->entered[0], earlier);
  // January, February and the earlier April entry take 150, and the transfer takes 40, which gives
  // -190.
  EXPECT_EQ(balance(a), -50 * 3 - 40);
  EXPECT_EQ(balance(b), 40);

  auto empty = enter_occurrences_batch(db(), {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entered.empty());
  EXPECT_EQ(empty->skipped, 0);
}

TEST_F(EnteringTest, OneFailingItemRollsTheWholeBatchBack) {
  const int64_t id = create(bill(a, "2025-01-01"));
  const int64_t orphan = transfer_bill();
  exec("UPDATE recurring_bills SET transfer_to_account_id = NULL WHERE id = " + std::to_string(orphan));
  const std::string before = next_due(id);
  // The sound item stands first, so whatever was written for it has to be undone when the second
  // fails. Rows, overrides and the cached due date must match the state before the call.
  EXPECT_EQ(error_text(enter_occurrences_batch(db(), {ref(id, "2025-01-01"), ref(orphan, "2025-01-01")})),
            "Validation error: Transfer bill missing target account");
  EXPECT_EQ(rows(a) + rows(b), 0);
  EXPECT_EQ(overrides(id), 0);
  EXPECT_EQ(next_due(id), before);
}

// The dates are consecutive days although the bill is weekly, so entering does not require a date
// to be on the bill's schedule.
TEST_F(EnteringTest, ABatchTakesAtMostFiveHundredItems) {
  const int64_t id = create(bill(a, "2020-01-01", "weekly", -1));
  std::vector<BatchOccurrenceRef> items;
  for (int i = 0; i < 501; ++i) {
    // Stepping in days carries over month ends and the leap day of 2020, so each item is a real
    // and distinct date.
    items.push_back(ref(id, platform::format_ymd(date::year_month_day{date::sys_days{date::year{2020} / 1 / 1} +
                                                                      date::days{i}})));
  }
  EXPECT_EQ(error_text(enter_occurrences_batch(db(), items)),
            "Validation error: Too many bills at once. Enter at most 500 at a time.");
  EXPECT_EQ(rows(a), 0);
  // Dropping one item gives exactly 500, which is still accepted; at -1 each the balance becomes
  // -500.
  items.pop_back();
  auto result = enter_occurrences_batch(db(), items);
  ASSERT_TRUE(result.ok()) << error_text(result);
  EXPECT_EQ(result->entered.size(), 500u);
  EXPECT_EQ(balance(a), -500);
}

TEST_F(EnteringTest, ARecalculationFailingAfterTheCommitStillAnswersTheEntry) {
  const int64_t id = transfer_bill(30);
  // The trigger blocks balance updates on the first account alone. The ledger rows can still be
  // written, so the failure comes in the recalculation and not in the entry.
  exec("CREATE TRIGGER refuse_a BEFORE UPDATE OF current_balance ON accounts WHEN OLD.id = " + std::to_string(a) +
       " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  auto row = enter_occurrence(db(), occurrence(id, "2025-01-01"));
  // Capture ends before the checks, so the count below covers just the entry.
  log.stop();
  // The rows are already committed, so reporting an error here would tell the caller that nothing
  // was entered when it was.
  ASSERT_TRUE(row.ok()) << error_text(row);
  EXPECT_EQ(state_of(id, "2025-01-01"), "entered");
  EXPECT_EQ(balance(b), 30);  // the other account is still recalculated
  // One message, for the blocked account; the other account's recalculation succeeds and logs no
  // failure.
  EXPECT_EQ(log.count("Balance recalculation failed after an entry"), 1);
}

}  // namespace
}  // namespace quillora::services::recurring
