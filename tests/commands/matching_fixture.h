// A ledger with pending imports put in by SQL, the way the bank landing
// leaves them, for the review and accept commands' tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/dispatch_fixture.h"

namespace quillora::testing {

class MatchingTest : public DispatchTest {
 protected:
  MatchingTest() { account_ = add_account("Checking"); }

  int64_t account() const { return account_; }

  // A pending import: source 'imported', status 'uncleared', a bank id.
  int64_t add_pending(std::string_view date, std::string_view payee, double amount, std::string_view bank_id,
                      std::optional<int64_t> category = std::nullopt, std::optional<std::string> raw = std::nullopt,
                      std::optional<int64_t> account = std::nullopt) {
    return insert(
        "INSERT INTO transactions (account_id, date, payee, amount, category_id, source, status, "
        "bank_transaction_id, raw_bank_description) VALUES (?1, ?2, ?3, ?4, ?5, 'imported', 'uncleared', ?6, ?7)",
        {account.value_or(account_), date, payee, amount, category, bank_id, raw});
  }

  // A register row (manual unless said), optionally with a bank id.
  int64_t add_ledger(std::string_view date, std::string_view payee, double amount,
                     std::optional<int64_t> category = std::nullopt, std::optional<std::string> bank_id = std::nullopt,
                     std::string_view source = "manual", std::string_view status = "uncleared",
                     std::optional<int64_t> account = std::nullopt) {
    return insert(
        "INSERT INTO transactions (account_id, date, payee, amount, category_id, source, status, "
        "bank_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {account.value_or(account_), date, payee, amount, category, source, status, bank_id});
  }

  int64_t count(std::string_view where) {
    return query_int("SELECT COUNT(*) FROM transactions WHERE " + std::string(where));
  }

 private:
  int64_t account_ = 0;
};

}  // namespace quillora::testing
