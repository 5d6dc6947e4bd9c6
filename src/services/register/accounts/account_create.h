// Creating accounts: the type check, the account insert with the rows a new
// account starts with, and the create_account command.
//
// A new account is active, ungrouped and last in the list. A checking account
// gets its five built-in check reference types; an opening balance beyond the
// 0.005 tolerance becomes one cleared row dated today ("Opening Balance"),
// a named-only transfer for investment and loan accounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/money.h"
#include "db/lazy_database.h"
#include "error/result.h"
#include "services/register/accounts/account.h"

namespace quillora::services::accounts {

struct NewAccount {
  static constexpr const char* kRecordName = "NewAccount";
  std::string name;  // trimmed by insert_account
  std::string account_type;
  std::optional<std::string> institution;            // stored unchanged
  std::optional<std::string> account_number_masked;  // stored unchanged
  std::optional<db::Money> current_balance;             // the opening balance; absent = 0
  std::optional<db::Money> credit_limit;
  std::optional<bool> auto_add_imports;  // absent: true exactly for "investment"

  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountType", account_type);
    v.optional("institution", institution);
    v.optional("accountNumberMasked", account_number_masked);
    v.optional("currentBalance", current_balance);
    v.optional("creditLimit", credit_limit);
    v.optional("autoAddImports", auto_add_imports);
  }
};

// An opening balance or adjustment whose absolute value is at most this books nothing.
inline constexpr double kMoneyTolerance = 0.005;

// Success for the five type words exactly (case-sensitive, untrimmed);
// otherwise "Validation error: Invalid account type: {text}".
Result<void> validate_account_type(std::string_view account_type);

// Inserts the account and its starting rows on `tx`, which must be inside an
// open write transaction (it neither begins nor commits). Checks neither the
// name nor the type (the column's CHECK refuses a bad type as a Database
// error); trims the name itself. Recalculates nothing: the caller runs
// recalculate_account after its commit. Returns the new id.
Result<int64_t> insert_account(db::Connection& tx, const NewAccount& input);

// The command: type check, name check (both before the ledger is touched),
// the insert in one transaction on the writer (nothing remains on failure),
// the recalculation, then the account as it reads. A failing recalculation
// is the command's error; the account stays.
Result<Account> create_account(db::LazyDatabase ledger, const NewAccount& input);

}  // namespace quillora::services::accounts
