// Account reads, creation, updates and the type lock, through the service
// functions the command table binds and a real migrated ledger. What a closed
// ledger answers is the binding's: tests/commands/accounts_commands_test.cpp.
#include <gtest/gtest.h>

#include "services/register/accounts/account.h"
#include "services/register/accounts/account_create.h"
#include "services/register/accounts/account_update.h"
#include "services/register/accounts/local_date.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::accounts {
namespace {

using testing::error_text;

// Creates accounts through the real service call, in contrast to add_account, which the tests use
// to set up rows with chosen values.
class AccountServiceTest : public testing::LedgerTest {
 protected:
  // An omitted opening balance books no row, and an omitted auto_add leaves the choice to the
  // account type.
  Result<Account> create(std::string name, std::string type, std::optional<double> opening = std::nullopt,
                         std::optional<bool> auto_add = std::nullopt) {
    NewAccount in;
    in.name = std::move(name);
    in.account_type = std::move(type);
    in.current_balance = opening;
    in.auto_add_imports = auto_add;
    return create_account(db::LazyDatabase::of(db()), in);
  }
  int64_t rows_of(int64_t account) {
    return query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1", {account});
  }
};

TEST_F(AccountServiceTest, CreateGivesEachTypeItsStartingRows) {
  // Expected result per type: the number of check reference rows, the default for automatic
  // imports, and whether the opening row carries a transfer account name.
  static const struct {
    const char* type;
    int64_t check_refs;
    bool auto_add;
    bool named_opening;
  } cases[] = {
      {"checking", 5, false, false}, {"savings", 0, false, false}, {"credit_card", 0, false, false},
      {"investment", 0, true, true}, {"loan", 0, false, true},
  };
  for (const auto& c : cases) {
    auto a = create(std::string("Acct ") + c.type, c.type, 1000.0);
    ASSERT_TRUE(a.ok()) << c.type << ": " << error_text(a);
    EXPECT_EQ(a->account_type, c.type);
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM check_ref_types WHERE account_id = ?1", {a->id}), c.check_refs)
        << c.type;
    EXPECT_EQ(a->auto_add_imports, c.auto_add) << c.type;
    // The opening balance of 1000 is the account's single transaction, so no further filter is
    // needed. Investment and loan accounts have the name filled in; for the others the column must
    // be null, not empty.
    EXPECT_EQ(query_text("SELECT transfer_account_name FROM transactions WHERE account_id = ?1", {a->id}),
              c.named_opening ? std::optional<std::string>("Opening Balance") : std::nullopt)
        << c.type;
    EXPECT_EQ(a->current_balance, 1000.0) << c.type;
    // The opening row is dated today, so it already counts in the balance through today.
    EXPECT_EQ(a->balance_through_today, 1000.0) << c.type;
    EXPECT_TRUE(a->is_active);
    EXPECT_FALSE(a->group_id.has_value());
  }
}

TEST_F(AccountServiceTest, CheckingGetsTheFiveBuiltinsInOrder) {
  auto a = create("Main", "checking");
  ASSERT_TRUE(a.ok()) << error_text(a);
  auto labels = db::with_conn(db(), [&](db::Connection& c) {
    // Each row becomes label/sort_order/is_builtin, so "ATM/1/1" is the label ATM at position 1,
    // marked as built in. Positions here start at 1, unlike account order, which starts at 0.
    return c.query_map("SELECT label, sort_order, is_builtin FROM check_ref_types WHERE account_id = ?1 ORDER BY sort_order",
                       {a->id}, [](const db::Row& r) {
                         return r.get<std::string>(0) + "/" + std::to_string(r.get<int64_t>(1)) + "/" +
                                std::to_string(r.get<int64_t>(2));
                       });
  });
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(*labels, (std::vector<std::string>{"ATM/1/1", "Deposit/2/1", "Print Check/3/1", "Transfer/4/1", "EFT/5/1"}));
}

TEST_F(AccountServiceTest, OpeningBalanceThreshold) {
  // The amount must exceed 0.005 in size to be booked: 0.005 and -0.005 are dropped, 0.0051 is
  // kept. The sign is preserved, as -250 shows.
  static const struct {
    std::optional<double> opening;
    bool booked;
  } cases[] = {
      {std::nullopt, false}, {0.0, false}, {0.005, false}, {-0.005, false}, {0.0051, true}, {-250.0, true},
  };
  for (const auto& c : cases) {
    // Every round uses the same name, which works because account names need not be unique.
    auto a = create("Savings", "savings", c.opening);
    ASSERT_TRUE(a.ok()) << error_text(a);
    // The -1 just stands for "no opening given" in the failure message.
    EXPECT_EQ(rows_of(a->id), c.booked ? 1 : 0) << c.opening.value_or(-1);
    // An opening balance too small to book is dropped entirely, so 0.005 leaves both balances at 0
    // and not at 0.005.
    double expected = c.booked ? *c.opening : 0.0;
    EXPECT_EQ(a->current_balance, expected);
    EXPECT_EQ(a->balance_through_today, expected);
    if (c.booked) {
      EXPECT_EQ(query_double("SELECT amount FROM transactions WHERE account_id = ?1", {a->id}), *c.opening);
      EXPECT_EQ(query_text("SELECT date FROM transactions WHERE account_id = ?1", {a->id}), local_today());
      EXPECT_EQ(query_text("SELECT payee || '|' || memo || '|' || status || '|' || source FROM transactions "
                           "WHERE account_id = ?1",
                           {a->id}),
                "Opening Balance|Initial account balance|cleared|manual");
    }
  }
}

TEST_F(AccountServiceTest, CreateChecksTypeThenNameBeforeTheLedger) {
  // The second row has a blank name and a bad type, and the type is what gets reported. The last
  // row passes both checks, so it is the first to need the ledger and fails because none is open.
  static const struct {
    const char* name;
    const char* type;
    const char* error;
  } cases[] = {
      {"Main", "Checking", "Validation error: Invalid account type: Checking"},
      {"  ", "Checking", "Validation error: Invalid account type: Checking"},
      {" \t\n", "checking", "Validation error: Account name cannot be empty"},
      {"Main", "checking", "Not initialized: Database not open"},
  };
  for (const auto& c : cases) {
    NewAccount in;
    in.name = c.name;
    in.account_type = c.type;
    EXPECT_EQ(error_text(create_account(db::LazyDatabase::none(), in)), c.error) << c.name << "/" << c.type;
    // Input errors must read the same with an open ledger. The last row is left out because it
    // would succeed there and break the count of 0 below.
    if (std::string_view(c.error).starts_with("Validation")) {
      EXPECT_EQ(error_text(create_account(db::LazyDatabase::of(db()), in)), c.error);
    }
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM accounts"), 0);
}

TEST_F(AccountServiceTest, CreateTrimsTheNameAndAppendsToTheOrder) {
  auto first = create("  Wallet \t", "savings");
  ASSERT_TRUE(first.ok()) << error_text(first);
  EXPECT_EQ(first->name, "Wallet");
  EXPECT_EQ(first->sort_order, 0);
  // Leaves a gap, with the other account at 3. The next account must follow the highest value, 7 +
  // 1 = 8, rather than the number of accounts, which is 2.
  exec("UPDATE accounts SET sort_order = 7 WHERE id = ?1", {first->id});
  add_account("Other", "savings", 3);
  auto next = create("Next", "savings");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->sort_order, 8);
}

TEST_F(AccountServiceTest, AutoAddImportsDefaultsByType) {
  EXPECT_TRUE(create("Broker", "investment")->auto_add_imports);
  // An explicit value wins over the type's default in both directions: false for an investment
  // account, and true for a checking account further down.
  EXPECT_FALSE(create("Broker 2", "investment", std::nullopt, false)->auto_add_imports);
  EXPECT_FALSE(create("Bank", "checking")->auto_add_imports);
  EXPECT_TRUE(create("Bank 2", "checking", std::nullopt, true)->auto_add_imports);
}

TEST_F(AccountServiceTest, ListOrdersBySortOrderThenNameByteWise) {
  EXPECT_TRUE(list_accounts(db())->empty());
  add_account("alpha", "savings", 1);
  // Ties with "alpha" at 1 and was added after it, yet is listed first because "Z" (0x5A) sorts
  // before "a" (0x61) by byte value.
  add_account("Zeta", "savings", 1);
  add_account("first", "savings", 0);
  int64_t odd = add_account("odd", "savings", 2);
  // A value other than 0 or 1 still reads as active, which is checked through the last list entry.
  exec("UPDATE accounts SET is_active = 2 WHERE id = ?1", {odd});
  auto all = list_accounts(db());
  ASSERT_TRUE(all.ok()) << error_text(all);
  std::vector<std::string> names;
  for (const auto& a : *all) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Zeta", "alpha", "odd"}));
  EXPECT_TRUE(all->back().is_active);
  EXPECT_FALSE(all->front().institution.has_value());
  EXPECT_FALSE(all->front().account_number_masked.has_value());
  EXPECT_FALSE(all->front().credit_limit.has_value());
}

TEST_F(AccountServiceTest, ReadsFailCleanly) {
  EXPECT_EQ(error_text(get_account(db(), 42)), "Not found: Account 42 not found");
  int64_t bad = add_account("Bad", "savings");
  // Stores text where a number is expected. One such row makes the whole list fail instead of
  // being skipped, with the same message as reading that account alone.
  exec("UPDATE accounts SET is_active = 'yes' WHERE id = ?1", {bad});
  EXPECT_EQ(error_text(list_accounts(db())),
            "Database error: Invalid column type Text at index: 8, name: is_active");
  EXPECT_EQ(error_text(get_account(db(), bad)), "Database error: Invalid column type Text at index: 8, name: is_active");
  // Repairs is_active so that the read gets past it to sort_order. The value is one more than the
  // largest 32-bit signed integer, 2147483647, and must be refused rather than wrapped.
  exec("UPDATE accounts SET is_active = 1, sort_order = 2147483648 WHERE id = ?1", {bad});
  EXPECT_EQ(error_text(get_account(db(), bad)), "Database error: Integral value out of range at index 10: 2147483648");
}

// Starts with the optional columns filled in, so a test can tell a field that was cleared from one
// that was left alone.
class AccountUpdateTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    id_ = add_account("Main", "checking");
    exec("UPDATE accounts SET institution = 'Bank', account_number_masked = '**12', credit_limit = 500 WHERE id = ?1",
         {id_});
  }
  // Sets nothing but the id. Sent as it is, the request is refused with "No fields to update", so
  // a test must add at least one field.
  UpdateAccount request() {
    UpdateAccount u;
    u.id = id_;
    return u;
  }
  int64_t id_ = 0;
};

TEST_F(AccountUpdateTest, OnlyGivenFieldsAreWritten) {
  UpdateAccount u = request();
  u.name = "  Renamed  ";
  // Blank text clears the institution to null, while the empty account number on the next line is
  // stored as an empty string. The two fields follow different rules.
  u.institution = "   ";
  u.account_number_masked = "";
  u.is_active = false;
  u.sort_order = 4;
  auto a = update_account(db(), u);
  ASSERT_TRUE(a.ok()) << error_text(a);
  EXPECT_EQ(a->name, "Renamed");
  EXPECT_FALSE(a->institution.has_value());
  EXPECT_EQ(a->account_number_masked, std::optional<std::string>(""));
  // Not part of the request, so the 500 from SetUp must still be there.
  EXPECT_EQ(a->credit_limit, std::optional<double>(500));
  EXPECT_FALSE(a->is_active);
  EXPECT_EQ(a->sort_order, 4);
  EXPECT_EQ(a->account_type, "checking");
}

TEST_F(AccountUpdateTest, ErrorsInTheirOrder) {
  add_transaction(id_, "2025-01-01", 10);  // history: the type is locked
  // Rows combine several mistakes to fix the order of checks: nothing to update, blank name,
  // unknown type, missing account, and last the type lock. For example, a valid new type on
  // account 999 reports the missing account and not the lock.
  static const struct {
    std::optional<const char*> name;
    std::optional<const char*> type;
    bool missing_id;
    const char* error;
  } cases[] = {
      {std::nullopt, std::nullopt, false, "Validation error: No fields to update"},
      {" ", "bogus", true, "Validation error: Account name cannot be empty"},
      {"Fine", "bogus", true, "Validation error: Invalid account type: bogus"},
      {"Fine", "Savings", false, "Validation error: Invalid account type: Savings"},
      {"Fine", "savings", false,
       "Validation error: This account already has history (transactions, holdings, or loan terms), so its type "
       "can't be changed. Create a new account with the right type instead."},
      {"Fine", "savings", true, "Not found: Account 999 not found"},
      {"Fine", std::nullopt, true, "Not found: Account 999 not found"},
      {std::nullopt, std::nullopt, true, "Validation error: No fields to update"},
  };
  for (const auto& c : cases) {
    UpdateAccount u = request();
    if (c.missing_id) u.id = 999;
    if (c.name) u.name = *c.name;
    if (c.type) u.account_type = *c.type;
    // Adds a valid change to each request that has a name or a type, so a refused update that
    // wrote part of its fields would leave the account inactive. Requests with neither stay empty
    // to reach the "No fields" error.
    u.is_active = c.name || c.type ? std::optional<bool>(false) : std::nullopt;
    EXPECT_EQ(error_text(update_account(db(), u)), c.error) << c.error;
  }
  EXPECT_EQ(query_text("SELECT name FROM accounts WHERE id = ?1", {id_}), "Main");
  EXPECT_EQ(query_int("SELECT is_active FROM accounts WHERE id = ?1", {id_}), 1);
}

TEST_F(AccountUpdateTest, SameTypeOnALockedAccountIsAccepted) {
  add_transaction(id_, "2025-01-01", 10);
  UpdateAccount u = request();
  // Naming the type the account already has is not a change, so the lock that its history brings
  // does not apply.
  u.account_type = "checking";
  EXPECT_TRUE(update_account(db(), u).ok());
}

TEST_F(AccountUpdateTest, TypeLockFollowsHistory) {
  const std::string lock(kAccountTypeLockMessage);
  // The result has two layers: the outer one says whether the lookup worked, the inner optional
  // holds the lock message or is empty when the type is free to change. An unknown account id
  // counts as unlocked, not as an error.
  auto lock_of = [&](int64_t id) { return get_account_type_lock(db(), id); };
  EXPECT_EQ(*lock_of(id_), std::nullopt);
  EXPECT_EQ(*lock_of(12345), std::nullopt);

  // Pending imports, investment transactions and check refs do not lock.
  int64_t pending = insert(
      "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
      "VALUES (?1, '2025-01-01', 'P', 5, 'imported', 'uncleared', 'B1')",
      {id_});
  exec("INSERT INTO check_ref_types (account_id, label) VALUES (?1, 'Mine')", {id_});
  EXPECT_EQ(*lock_of(id_), std::nullopt);
  UpdateAccount u = request();
  u.account_type = "savings";
  // Proves the absence of a lock by changing the type for real, with the pending import still in
  // place. The account is a savings account from here on.
  ASSERT_TRUE(update_account(db(), u).ok());

  // The same row now counts as history once it is matched and cleared, so the lock depends on the
  // state of a transaction and not just on its presence.
  exec("UPDATE transactions SET status = 'cleared', source = 'matched' WHERE id = ?1", {pending});
  EXPECT_EQ(*lock_of(id_), lock);

  int64_t broker = add_account("Broker", "investment");
  // A holding locks the type without any transaction in the account; the loan terms below do the
  // same for a loan.
  add_holding(broker, "ABC", 10);
  EXPECT_EQ(*lock_of(broker), lock);
  int64_t loan = add_account("Loan", "loan");
  add_loan_terms(loan);
  EXPECT_EQ(*lock_of(loan), lock);
  // Reuses the earlier request for the loan account, to show that an update is refused with the
  // very text the lookup returns.
  u.id = loan;
  u.account_type = "credit_card";
  EXPECT_EQ(error_text(update_account(db(), u)), "Validation error: " + lock);
}

}  // namespace
}  // namespace quillora::services::accounts
