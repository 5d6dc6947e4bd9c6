// A migrated ledger with verbs for register tests: accounts, categories,
// entered transactions through the real create path, and quick reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/register/balance_calculator/balance_calculator.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/create.h"
#include "services/register/transactions/transaction.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::testing {

// Puts short helpers on top of `LedgerTest` so that register tests read as entries and
// expectations. `entry`, `category_line` and `leg` only build input; `create` sends it through the
// real create path, and `get`, `balance`, `count_rows` and `mirror_of` read back what was stored.
// `add_pending` writes a row by SQL instead, and `recalculate` brings an account's balances up to
// date after such writes.
class RegisterTest : public LedgerTest {
 protected:
  using NewTransaction = services::transactions::NewTransaction;
  using NewSplit = services::splits::NewSplit;
  using Transaction = services::transactions::Transaction;

  static NewTransaction entry(int64_t account, std::string_view date, double amount,
                                   std::string_view payee = "Payee") {
    NewTransaction in;
    in.account_id = account;
    in.date = std::string(date);
    in.amount = amount;
    in.payee = std::string(payee);
    return in;
  }
  static NewSplit category_line(double amount, std::optional<int64_t> category = std::nullopt,
                                 std::optional<std::string> memo = std::nullopt) {
    return NewSplit{category, amount, std::move(memo), std::nullopt, std::nullopt};
  }
  // The fields are positional: the fourth is the target account, which `category_line` leaves
  // empty, just as a leg leaves the category empty.
  static NewSplit leg(double amount, int64_t target, std::optional<std::string> memo = std::nullopt) {
    return NewSplit{std::nullopt, amount, std::move(memo), target, std::nullopt};
  }

  // Enters a transaction through the create path; fails the test on error.
  int64_t create(const NewTransaction& in) {
    auto id = services::transactions::create_transaction(db(), in);
    // The failure is not fatal, so the caller goes on with id 0 and later checks may fail too.
    if (!id.ok()) {
      ADD_FAILURE() << id.error().display();
      return 0;
    }
    return id.value().id;
  }

  // A pending import: downloaded, uncleared, with a bank id.
  int64_t add_pending(int64_t account, std::string_view date, double amount, std::string_view payee = "Bank row") {
    // The bank id is built from date and amount, so two calls with the same date and amount share
    // one bank id.
    return insert(
        "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
        "VALUES (?1, ?2, ?3, ?4, 'imported', 'uncleared', 'FIT-' || ?2 || '-' || ?4)",
        {account, date, payee, amount});
  }

  Transaction get(int64_t id) {
    auto t = services::transactions::get_transaction(db(), id);
    EXPECT_TRUE(t.ok()) << error_text(t);
    return t.ok() ? t.value() : Transaction{};
  }

  bool recalculate(int64_t account) {
    auto r = services::balance_calculator::recalculate_account(db(), account);
    EXPECT_TRUE(r.ok()) << error_text(r);
    return r.ok();
  }

  // Reads the stored balance, not a sum of rows, which is why tests that write rows by SQL call
  // `recalculate` first.
  double balance(int64_t account) {
    return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account});
  }
  int64_t count_rows(int64_t account) {
    return query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1", {account});
  }
  // `position` is the line's `sort_order`, counted from 0.
  int64_t mirror_of(int64_t parent, int64_t position) {
    return query_int("SELECT transfer_transaction_id FROM transaction_splits WHERE transaction_id = ?1 AND "
                     "sort_order = ?2",
                     {parent, position});
  }
};

// Three accounts and an expense category, the cast most register tests need.
class RegisterAccountsTest : public RegisterTest {
 protected:
  // The name `Checking` is also spelled out in a refusal message that a delete test expects.
  void SetUp() override {
    a = add_account("Checking");
    b = add_account("Savings");
    c = add_account("Brokerage");
    food = add_category("Food");
  }
  int64_t a = 0, b = 0, c = 0, food = 0;
};

}  // namespace quillora::testing
