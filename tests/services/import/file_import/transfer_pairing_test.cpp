/*
 * Checks TransferPairing, which answers searches for the other side of a transfer during an
 * import, against plain SQL run on the same ledger. The test fills two accounts with random rows
 * and splits, builds the pairing, then keeps writing and linking rows while telling it about each
 * change. After every round, a grid of probes must get the same answer from both sides. A ledger
 * write that isn't reported through the matching link or note call would make them drift apart.
 */
#include "services/import/file_import/transfer_pairing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/connection.h"
#include "services/import/file_import/import_duplicates.h"
#include "support/ledger_fixture.h"

namespace quillora::services::file_import {
namespace {

// Neighbouring days lie inside the one-day window and days two apart outside it. The last entry
// has another layout, to try the comparison with dates that aren't in the usual form.
constexpr const char* kDates[] = {"2024-03-09", "2024-03-10", "2024-03-11", "2024-03-12", "03/10/2024"};
constexpr double kAmounts[] = {10, -10, 10.004, -10.004, 10.006, -10.01, 20, -20};
// Case is ignored but spaces are not: CHECKING matches Checking, "checking " with its trailing
// space doesn't.
constexpr const char* kNames[] = {"Checking", "CHECKING", "checking ", "Savings", "Other"};

// With two day numbers the dates may differ by one day; if either is missing, just the same text
// matches.
bool close_dates(const std::string& a, const std::string& b) {
  auto da = import_day_number(a);
  auto db = import_day_number(b);
  if (da && db) return std::llabs(*da - *db) <= 1;
  return a == b;
}

// The searches' own statements, run on the ledger as it is at each probe:
// the first row by id whose date passes the test.
std::optional<std::int64_t> reference(db::Connection& c, const std::string& sql, const db::Params& params,
                                      const std::string& date) {
  // Column 1 is the id in each statement, so the lowest id wins when several rows fit. The pairing
  // has to break ties the same way.
  auto rows = c.query_map(sql + " ORDER BY 1", params, [](const db::Row& r) {
    // The date is read from the last column because the split statement has an extra column
    // between id and date.
    return std::pair(r.get<std::int64_t>(0), r.get<std::string>(r.column_count() - 1));
  });
  EXPECT_TRUE(rows.ok());
  for (const auto& [id, d] : *rows) {
    if (close_dates(d, date)) return id;
  }
  return std::nullopt;
}

// Every probe answers as the statements would.
void expect_same_answers(db::Connection& c, TransferPairing& pairing, std::int64_t a, std::int64_t b) {
  for (const char* date : kDates) {
    for (double amount : kAmounts) {
      // Names the date and amount of the probe in any failure below, which the loops would
      // otherwise hide.
      SCOPED_TRACE(std::string(date) + " " + std::to_string(amount));
      // The other side of a transfer has the opposite sign, so a probe of 10 must find a row near
      // -10. The reference is given -amount for that reason.
      const auto row = pairing.find_unlinked_transfer_row(b, "Checking", date, amount);
      ASSERT_TRUE(row.ok());
      EXPECT_EQ(reference(c,
                          "SELECT id, date FROM transactions WHERE account_id = ?1 AND transfer_transaction_id IS "
                          "NULL AND transfer_account_name IS NOT NULL AND LOWER(transfer_account_name) = LOWER(?2) "
                          "AND ABS(amount - ?3) < 0.005",
                          {b, "Checking", -amount}, date),
                *row);
      // The answer also carries the parent transaction's id, but just the split id is compared
      // with the statement's first column.
      const auto line = pairing.find_unlinked_transfer_split(b, "Checking", date, amount);
      ASSERT_TRUE(line.ok());
      EXPECT_EQ(reference(c,
                          "SELECT s.id, s.transaction_id, t.date FROM transaction_splits s JOIN transactions t ON "
                          "t.id = s.transaction_id WHERE t.account_id = ?1 AND s.transfer_transaction_id IS NULL "
                          "AND s.transfer_account_name IS NOT NULL AND LOWER(s.transfer_account_name) = LOWER(?2) "
                          "AND ABS(s.amount - ?3) < 0.005",
                          {b, "Checking", -amount}, date),
                *line ? std::optional<std::int64_t>((*line)->split_id) : std::nullopt);
      // Here the sign is not turned: the search is for the row in a that a split in b already
      // points to, and that row has the probe's own amount.
      const auto mirror = pairing.find_split_leg_mirror(a, b, date, amount);
      ASSERT_TRUE(mirror.ok());
      EXPECT_EQ(reference(c,
                          "SELECT m.id, m.date FROM transactions m JOIN transaction_splits s ON "
                          "s.transfer_transaction_id = m.id JOIN transactions p ON p.id = s.transaction_id WHERE "
                          "m.account_id = ?1 AND p.account_id = ?2 AND ABS(m.amount - ?3) < 0.005",
                          {a, b, amount}, date),
                *mirror);
    }
  }
}

class TransferPairingTest : public testing::LedgerTest {};

TEST_F(TransferPairingTest, AnswersAsItsStatementsWouldWhileRowsAreWrittenAndLinked) {
  const std::int64_t a = add_account("Checking");
  const std::int64_t b = add_account("Savings");
  auto done = db::with_transaction(db(), [&](db::Connection& c) -> Result<void> {
    // The fixed seed together with plain remainders, instead of library distributions, gives the
    // same ledger on every run and platform. Adding or moving a draw changes all the data after
    // it.
    std::mt19937 rng(7);
    auto pick_date = [&] { return std::string(kDates[rng() % std::size(kDates)]); };
    auto pick_amount = [&] { return kAmounts[rng() % std::size(kAmounts)]; };
    // About one row in three gets no name and so can't be found as an unlinked transfer.
    auto pick_name = [&] { return rng() % 3 == 0 ? db::Value() : db::Value(kNames[rng() % std::size(kNames)]); };
    auto add_row = [&](std::int64_t account, db::Value name) -> Result<std::int64_t> {
      QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, transfer_account_name) "
                     "VALUES (?1, ?2, 'P', ?3, ?4)",
                     {account, pick_date(), pick_amount(), std::move(name)}));
      return c.last_insert_rowid();
    };
    // These rows in a are never an answer to the name searches, which look in b; they test that
    // accounts are kept apart.
    for (int i = 0; i < 80; ++i) QTRY(add_row(a, pick_name()));
    for (int i = 0; i < 80; ++i) {
      const std::int64_t parent = QTRY(add_row(b, pick_name()));
      if (rng() % 2 != 0) continue;
      // A split line of the row: named, or already the leg of a row of `a`.
      const bool named = rng() % 2 == 0;
      // A split is either named and unlinked, or linked to a fresh unnamed row in a. The second
      // kind is what the mirror search must find.
      const db::Value leg = named ? db::Value() : db::Value(QTRY(add_row(a, db::Value())));
      QTRY(c.execute("INSERT INTO transaction_splits (transaction_id, amount, sort_order, transfer_transaction_id, "
                     "transfer_account_name) VALUES (?1, ?2, 0, ?3, ?4)",
                     {parent, pick_amount(), leg, named ? pick_name() : db::Value()}));
    }

    // Built after the starting rows are written, so it has to get those from the ledger itself;
    // later changes reach it through the link and note calls.
    TransferPairing pairing(c);
    expect_same_answers(c, pairing, a, b);

    // What an import does, reported to the pairing as the writer reports it.
    for (int round = 0; round < 40; ++round) {
      const std::string date = pick_date();
      const double amount = pick_amount();
      // A whole row is tried before a split line, and if neither fits, nothing is linked in this
      // round.
      if (auto row = QTRY(pairing.find_unlinked_transfer_row(b, "Checking", date, amount))) {
        QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, transfer_transaction_id) "
                       "VALUES (?1, ?2, 'P', ?3, ?4)",
                       {a, date, amount, *row}));
        // Setting the link and clearing the name takes the row out of the unlinked search.
        // link_row must have the same effect, or the pairing would offer this row again.
        QTRY(c.execute("UPDATE transactions SET transfer_transaction_id = ?1, transfer_account_name = NULL "
                       "WHERE id = ?2",
                       {c.last_insert_rowid(), *row}));
        pairing.link_row(b, *row);
      } else if (auto line = QTRY(pairing.find_unlinked_transfer_split(b, "Checking", date, amount))) {
        // The new row points to the split's parent transaction, while the split points back to the
        // new row.
        QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, transfer_transaction_id) "
                       "VALUES (?1, ?2, 'P', ?3, ?4)",
                       {a, date, amount, line->transaction_id}));
        const std::int64_t id = c.last_insert_rowid();
        QTRY(c.execute("UPDATE transaction_splits SET transfer_transaction_id = ?1, transfer_account_name = NULL "
                       "WHERE id = ?2",
                       {id, line->split_id}));
        pairing.link_split(b, line->split_id);
        // The new row is now the leg of a split in b, so the mirror search must find it too. The
        // row branch has no such call, because no split points to its new row.
        pairing.note_split_leg(a, b, id, date, amount);
      }
      // New named rows and lines in `b`, as if `b` were the account imported.
      const char* name = kNames[rng() % std::size(kNames)];
      QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, transfer_account_name) "
                     "VALUES (?1, ?2, 'P', ?3, ?4)",
                     {b, date, -amount, name}));
      // Kept now because inserting the split below changes the last row id.
      const std::int64_t named = c.last_insert_rowid();
      // The stored amount is -amount, so a later probe with this date and amount can find the row.
      // The split gets the opposite sign and answers probes of -amount.
      pairing.note_named_row(b, named, name, date, -amount);
      QTRY(c.execute("INSERT INTO transaction_splits (transaction_id, amount, sort_order, transfer_account_name) "
                     "VALUES (?1, ?2, 1, ?3)",
                     {named, amount, name}));
      pairing.note_named_split(b, c.last_insert_rowid(), named, name, date, amount);
      // Each call makes 5 x 8 = 40 probes of three searches, so a missed change is caught in the
      // round that made it.
      expect_same_answers(c, pairing, a, b);
    }
    return {};
  });
  ASSERT_TRUE(done.ok()) << done.error().display();
}

}  // namespace
}  // namespace quillora::services::file_import
