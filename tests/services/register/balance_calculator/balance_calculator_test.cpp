/*
 * Drives update_balances, recalculate_account and stale_accounts against a ledger database and
 * checks the stored results. Tests put rows in with plain SQL, run a recalculation, then read back
 * the running balance on each row and the two totals on the account. A trigger-fed counter in the
 * same database shows how many rows a recalculation wrote, so tests can tell an untouched row from
 * one rewritten with the same value. The counter accumulates, so a test measuring a second
 * recalculation must reset it in between.
 */
#include "services/register/balance_calculator/balance_calculator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "support/ledger_fixture.h"

namespace quillora::services::balance_calculator {
namespace {

// A fixed date keeps the through-today figures independent of the clock. Only the
// recalculate_account test works from the machine's own date.
constexpr std::string_view kToday = "2025-06-15";

class BalanceCalculatorTest : public quillora::testing::LedgerTest {
 protected:
  // SQLite fires an UPDATE OF trigger when the statement names the column, even if the value stays
  // the same. A count of zero therefore means that no row was written, not merely that no value
  // changed. Inserting a row with a balance does not count.
  void SetUp() override {
    // Counts every rewrite of a balance_after.
    exec("CREATE TABLE rewrites (n INTEGER NOT NULL);"
         "INSERT INTO rewrites VALUES (0);"
         "CREATE TRIGGER count_rewrites AFTER UPDATE OF balance_after ON transactions "
         "BEGIN UPDATE rewrites SET n = n + 1; END;");
  }

  // A failed ASSERT leaves only this helper, so the calling test runs on and may report further
  // mismatches after the first.
  void update(int64_t account) {
    auto r = update_balances(db(), account, kToday);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  int64_t rewrites() { return query_int("SELECT n FROM rewrites"); }
  void reset_rewrites() { exec("UPDATE rewrites SET n = 0;"); }

  // The id is chosen by the caller because it breaks ties within a day, so tests can insert rows
  // in an order that differs from their ids.
  int64_t add_row(int64_t id, int64_t account, std::string_view date, double amount) {
    return insert("INSERT INTO transactions (id, account_id, date, payee, amount) VALUES (?1, ?2, ?3, 'p', ?4)",
                  {id, account, date, amount});
  }
  // id -> balance_after, NULL as absent.
  std::map<int64_t, std::optional<double>> balances_after(int64_t account) {
    // Keyed by id, so comparisons with an expected map don't depend on the order in which the
    // query returns rows.
    std::map<int64_t, std::optional<double>> out;
    auto rows = db::with_conn(db(), [&](db::Connection& c) {
      return c.query_map("SELECT id, balance_after FROM transactions WHERE account_id = ?1", {account},
                         [](const db::Row& r) {
                           return std::pair{r.get<int64_t>(0), r.get<std::optional<double>>(1)};
                         });
    });
    EXPECT_TRUE(rows.ok());
    for (auto& [id, b] : rows.value()) out[id] = b;
    return out;
  }
  double current(int64_t account) {
    return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account});
  }
  double through_today(int64_t account) {
    return query_double("SELECT balance_through_today FROM accounts WHERE id = ?1", {account});
  }
};

// Traced in register order: row 4 on the 9th gives 7, then on the 10th row 2 adds 0 (7), row 3
// adds 100 (107) and row 1 takes 40 (67). Row 1 has the lowest id yet comes last as the day's only
// outflow, and the zero row precedes row 3 only because it ranks as an inflow with a lower id.
TEST_F(BalanceCalculatorTest, RegisterOrderPutsZeroWithInflowsThenId) {
  const int64_t a = add_account("A");
  add_row(3, a, "2025-01-10", 100);
  add_row(1, a, "2025-01-10", -40);
  add_row(2, a, "2025-01-10", 0);
  add_row(4, a, "2025-01-09", 7);
  update(a);
  const std::map<int64_t, std::optional<double>> expected = {{4, 7.0}, {2, 7.0}, {3, 107.0}, {1, 67.0}};
  EXPECT_EQ(balances_after(a), expected);
  EXPECT_EQ(current(a), 67.0);
}

TEST_F(BalanceCalculatorTest, RunningSumsArePlainDoubleAdditions) {
  const int64_t a = add_account("A");
  add_row(1, a, "2025-01-01", 0.1);
  add_row(2, a, "2025-01-02", 0.2);
  add_row(3, a, "2025-01-03", 0.3);
  update(a);
  // The sums are built by the same additions in the same order, because EXPECT_EQ compares doubles
  // exactly. In binary 0.1 + 0.2 is slightly more than 0.3, so rounding to cents anywhere in the
  // calculation would fail here.
  const double s1 = 0.1, s2 = s1 + 0.2, s3 = s2 + 0.3;
  const std::map<int64_t, std::optional<double>> expected = {{1, s1}, {2, s2}, {3, s3}};
  EXPECT_EQ(balances_after(a), expected);
  EXPECT_EQ(current(a), s3);
}

// The cut-off includes the day itself: 10 + 5 = 15 through the 15th, while the current balance
// also takes in the -100 of the 16th and ends at -85.
TEST_F(BalanceCalculatorTest, ThroughTodayCountsTodayButNotTomorrow) {
  const int64_t a = add_account("A");
  add_row(1, a, "2025-06-14", 10);
  add_row(2, a, "2025-06-15", 5);
  add_row(3, a, "2025-06-16", -100);
  update(a);
  EXPECT_EQ(through_today(a), 15.0);
  EXPECT_EQ(current(a), -85.0);
}

// A row is pending only if it is imported, uncleared and has a bank transaction id. Each of the
// three later rows breaks one of these conditions and so counts. Their amounts 1, 2 and 4 give a
// different sum for each combination, so 7 proves that exactly these three were added. The pending
// row keeps its odd 42 and is absent from the rewrite count.
TEST_F(BalanceCalculatorTest, PendingImportsAreNeitherCountedNorWritten) {
  const int64_t a = add_account("A");
  const char* insert_row =
      "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id, "
      "balance_after) VALUES (?1, '2025-01-01', 'p', ?2, ?3, ?4, ?5, ?6)";
  const int64_t pending = insert(insert_row, {a, 500.0, "imported", "uncleared", "b1", 42.0});
  insert(insert_row, {a, 1.0, "imported", "cleared", "b2", nullptr});
  insert(insert_row, {a, 2.0, "imported", "uncleared", nullptr, nullptr});
  insert(insert_row, {a, 4.0, "matched", "uncleared", "b3", nullptr});
  update(a);
  EXPECT_EQ(current(a), 7.0);
  EXPECT_EQ(through_today(a), 7.0);
  EXPECT_EQ(balances_after(a).at(pending), 42.0);
  EXPECT_EQ(rewrites(), 3);
}

TEST_F(BalanceCalculatorTest, NoCountedRowsGivesZeroBalances) {
  const int64_t a = add_account("A");
  // Starting from 9 shows that the zeros are really written and are not just column defaults.
  exec("UPDATE accounts SET current_balance = 9, balance_through_today = 9;");
  update(a);
  EXPECT_EQ(current(a), 0.0);
  EXPECT_EQ(through_today(a), 0.0);
}

// Multiples of 1.1 give inexact running sums, so a second pass finds nothing to write only if it
// reproduces the stored doubles bit for bit.
TEST_F(BalanceCalculatorTest, SecondCallRewritesNothing) {
  const int64_t a = add_account("A");
  for (int i = 1; i <= 20; ++i) add_row(i, a, "2025-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i), i * 1.1);
  update(a);
  EXPECT_EQ(rewrites(), 20);
  reset_rewrites();
  update(a);
  EXPECT_EQ(rewrites(), 0);
}

// The new row 4 sorts first, so its 1 shifts the other balances from 10, 20, 30 to 11, 21, 31. The
// four rewrites are those three plus the new row's own first balance.
TEST_F(BalanceCalculatorTest, AnEarlierRowRewritesEveryLaterOne) {
  const int64_t a = add_account("A");
  add_row(1, a, "2025-01-05", 10);
  add_row(2, a, "2025-01-06", 10);
  add_row(3, a, "2025-01-07", 10);
  update(a);
  reset_rewrites();
  add_row(4, a, "2025-01-01", 1);
  update(a);
  EXPECT_EQ(rewrites(), 4);
  const std::map<int64_t, std::optional<double>> expected = {{4, 1.0}, {1, 11.0}, {2, 21.0}, {3, 31.0}};
  EXPECT_EQ(balances_after(a), expected);
}

// Holdings replace the transaction total of 200 + 100 = 300 only on an investment account that has
// some. What counts is that holdings exist, not their sum: two holdings worth 0 give 0, while none
// at all falls back to 300. The running balance on the last row stays 300 in each case, as
// holdings affect only the account's totals.
TEST_F(BalanceCalculatorTest, InvestmentAccountWithHoldingsIsValuedByThem) {
  struct Case {
    std::string type;
    std::vector<double> holdings;
    double expected;
  };
  const std::vector<Case> cases = {
      {"investment", {1500, 500}, 2000},
      {"investment", {}, 300},
      {"investment", {0, 0}, 0},
      {"savings", {1500, 500}, 300},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const int64_t a = add_account("A" + std::to_string(i), c.type);
    add_transaction(a, "2025-01-01", 200);
    const int64_t last = add_transaction(a, "2025-01-02", 100);
    for (size_t h = 0; h < c.holdings.size(); ++h) {
      insert("INSERT INTO holdings (account_id, symbol, market_value) VALUES (?1, ?2, ?3)",
             {a, "S" + std::to_string(h), c.holdings[h]});
    }
    update(a);
    EXPECT_EQ(current(a), c.expected) << c.type << " case " << i;
    EXPECT_EQ(through_today(a), c.expected) << c.type << " case " << i;
    EXPECT_EQ(balances_after(a).at(last), 300.0) << c.type << " case " << i;
  }
}

TEST_F(BalanceCalculatorTest, UnknownAccountFailsWithNoRows) {
  auto r = update_balances(db(), 12345, kToday);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_no_rows());
  EXPECT_EQ(r.error().display(), "Database error: Query returned no rows");
}

// The trigger makes the account update fail, and the row's balance must then still be NULL. The
// rewrite counter lives in the same database, so a rollback takes its increments back too.
TEST_F(BalanceCalculatorTest, AFailureCommitsNothing) {
  const int64_t a = add_account("A");
  add_row(1, a, "2025-01-01", 10);
  exec("CREATE TRIGGER refuse_balance BEFORE UPDATE OF current_balance ON accounts "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto r = update_balances(db(), a, kToday);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kDatabase);
  EXPECT_EQ(balances_after(a).at(1), std::nullopt);
  EXPECT_EQ(rewrites(), 0);
}

// The row dated 9999-12-31 stays in the future whenever the test runs, so only the 25 counts
// through today.
TEST_F(BalanceCalculatorTest, RecalculateAccountMeasuresFromTheLocalToday) {
  const int64_t a = add_account("A");
  add_transaction(a, platform::local_today(), 25);
  add_transaction(a, "9999-12-31", 75);
  ASSERT_TRUE(recalculate_account(db(), a).ok());
  EXPECT_EQ(through_today(a), 25.0);
  EXPECT_EQ(current(a), 100.0);
}

// stale_accounts names exactly the accounts a recalculation would change:
// after update_balances none, and each kind of lag only its own account.
TEST_F(BalanceCalculatorTest, StaleAccountsAreThoseARecalculationWouldChange) {
  struct Case {
    const char* name;
    std::string lag;  // SQL run after every account is up to date; ?1 is the lagging account
  };
  // For the investment account the up-to-date order is rows 1, 3, 2, 4, 5. Moving row 5 to today
  // leaves that order and the current balance alone, so only the through-today total lags. Moving
  // row 4 to the 10th puts its 0.1 ahead of the -40 of row 2, which changes running balances. The
  // long dates push rows 1 and 2 behind row 3, whose balance should then be 0 instead of 100. A
  // first holding switches the account from its transaction total to a value of 1.
  const std::vector<Case> cases = {
      {"nothing lags", ""},
      {"a row's running balance", "UPDATE transactions SET balance_after = balance_after + 0.01 WHERE id = 2"},
      {"a row never balanced", "UPDATE transactions SET balance_after = NULL WHERE id = 4"},
      {"the current balance", "UPDATE accounts SET current_balance = 0 WHERE id = ?1"},
      {"a future row whose day has come", "UPDATE transactions SET date = '2025-06-15' WHERE id = 5"},
      {"a row moved within its day", "UPDATE transactions SET date = '2025-01-10' WHERE id = 4"},
      // Past 16 bytes two dates share their first 16 and differ only after.
      {"rows reordered by dates of more than 16 bytes",
       "UPDATE transactions SET date = '2025-01-10 later ' || id WHERE id IN (1, 2)"},
      {"holdings valued since", "INSERT INTO holdings (account_id, symbol, market_value) VALUES (?1, 'S', 1)"},
  };
  for (const Case& c : cases) {
    // Rows that refer to accounts go first, and clearing them lets each case use the same fixed
    // ids again.
    exec("DELETE FROM holdings; DELETE FROM transactions; DELETE FROM accounts;");
    const int64_t a = add_account("A", "investment");
    const int64_t b = add_account("B");
    // Same-day ties in register order: inflows and zero before outflows, then id.
    add_row(1, a, "2025-01-10", 100);
    add_row(2, a, "2025-01-10", -40);
    add_row(3, a, "2025-01-10", 0);
    add_row(4, a, "2025-01-11", 0.1);
    add_row(5, a, "2025-07-01", 0.2);
    add_row(6, b, "2025-01-01", 9);
    // A pending row with a leftover balance of 7 sits in the account throughout. If stale_accounts
    // looked at it, the case where nothing lags would report this account.
    insert("INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id, "
           "balance_after) VALUES (?1, '2025-01-01', 'p', 500, 'imported', 'uncleared', 'b1', 7)",
           {a});
    update(a);
    update(b);
    if (!c.lag.empty()) {
      auto lagged = db::with_conn_mut(db(), [&](db::Connection& conn) { 
        // The account id is bound only if the statement has a place for it; the others pick their
        // rows by fixed id.
        return c.lag.find("?1") == std::string::npos ? conn.execute(c.lag) : conn.execute(c.lag, {a});
      });
      ASSERT_TRUE(lagged.ok()) << c.name << ": " << lagged.error().display();
    }
    auto stale = db::with_conn(db(), [](db::Connection& conn) { return stale_accounts(conn, kToday); });
    ASSERT_TRUE(stale.ok()) << c.name << ": " << stale.error().display();
    EXPECT_EQ(*stale, c.lag.empty() ? std::vector<int64_t>{} : std::vector<int64_t>{a}) << c.name;
    // Recalculating must clear each kind of lag, otherwise the account would be reported as stale
    // again after every run.
    update(a);
    stale = db::with_conn(db(), [](db::Connection& conn) { return stale_accounts(conn, kToday); });
    EXPECT_EQ(*stale, std::vector<int64_t>{}) << c.name << ", recalculated";
  }
}

}  // namespace
}  // namespace quillora::services::balance_calculator
