// Editing an account's descriptive fields, flags and place, and the account
// type lock.
//
// The lock: once an account has history (a register row that is not a
// pending import, a holding, or loan terms) its type may no longer change.
// It is derived afresh on every call; nothing stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/money.h"
#include "error/result.h"
#include "services/register/accounts/account.h"

namespace quillora::services::accounts {

// Absent means "leave the column unchanged" for every field; only a blank
// institution clears its column.
struct UpdateAccount {
  static constexpr const char* kRecordName = "UpdateAccount";
  int64_t id = 0;
  std::optional<std::string> name;                   // trimmed; must not be blank
  std::optional<std::string> account_type;           // checked, then the lock
  std::optional<std::string> institution;            // trimmed; blank stores NULL
  std::optional<std::string> account_number_masked;  // as received
  std::optional<db::Money> credit_limit;
  std::optional<bool> is_active;
  std::optional<bool> auto_add_imports;
  std::optional<int32_t> sort_order;

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("name", name);
    v.optional("accountType", account_type);
    v.optional("institution", institution);
    v.optional("accountNumberMasked", account_number_masked);
    v.optional("creditLimit", credit_limit);
    v.optional("isActive", is_active);
    v.optional("autoAddImports", auto_add_imports);
    v.optional("sortOrder", sort_order);
  }
};

inline constexpr std::string_view kAccountTypeLockMessage =
    "This account already has history (transactions, holdings, or loan terms), so its type can't be changed. "
    "Create a new account with the right type instead.";

// The lock message when the account has history, otherwise nothing. An id
// with no account has no history.
Result<std::optional<std::string>> account_type_lock_reason(db::Connection& conn, int64_t id);

// The command update_account: the write in one transaction on the writer,
// then the account as it reads after the change; recalculates nothing.
// Errors, in the order they win: blank name, bad type, the lock, "No fields
// to update", "Account {} not found" (from the type lookup when a type is
// given, else from the update's count). Any failure leaves the row unchanged.
Result<Account> update_account(const db::Database& db, const UpdateAccount& input);
// The command get_account_type_lock: account_type_lock_reason on a reader.
Result<std::optional<std::string>> get_account_type_lock(const db::Database& db, int64_t id);

}  // namespace quillora::services::accounts
