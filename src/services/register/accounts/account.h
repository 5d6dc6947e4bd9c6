// The Account record and the account reads.
//
// An account is one container of money: a bank account, a credit card, a
// brokerage account or a loan. Every account command answers with Account,
// read by name from the fourteen columns below. The two balances are never computed
// on read; the balance calculator keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::accounts {

// Log target of the account commands.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::accounts";

// The five account types, exactly as stored.
inline constexpr std::array<std::string_view, 5> kAccountTypes = {"checking", "savings", "credit_card",
                                                                  "investment", "loan"};

struct Account {
  static constexpr const char* kRecordName = "Account";
  int64_t id = 0;
  std::string name;
  std::string account_type;
  std::optional<std::string> institution;
  std::optional<std::string> account_number_masked;
  double current_balance = 0;
  double balance_through_today = 0;
  std::optional<double> credit_limit;
  bool is_active = true;
  bool auto_add_imports = false;
  int32_t sort_order = 0;
  std::optional<int64_t> group_id;
  std::string created_at;  // UTC, as datetime('now') writes it
  std::string updated_at;  // UTC, as datetime('now') writes it

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("accountType", account_type);
    v.required("institution", institution);
    v.required("accountNumberMasked", account_number_masked);
    v.required("currentBalance", current_balance);
    v.required("balanceThroughToday", balance_through_today);
    v.required("creditLimit", credit_limit);
    v.required("isActive", is_active);
    v.required("autoAddImports", auto_add_imports);
    v.required("sortOrder", sort_order);
    v.required("groupId", group_id);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
  bool operator==(const Account&) const = default;
};

// The select list of every query that answers accounts: the columns of the
// record's keys.
inline constexpr std::string_view kAccountColumns =
    "id, name, account_type, institution, account_number_masked, current_balance, balance_through_today, "
    "credit_limit, is_active, auto_add_imports, sort_order, group_id, created_at, updated_at";

// One account; "Not found: Account {id} not found" when there is no row. A
// value of another storage type (text in is_active, a sort_order beyond 32
// bits) is a Database error.
Result<Account> query_account(db::Connection& conn, int64_t id);
// Every account, by sort_order, then name byte-wise; never a partial list.
Result<std::vector<Account>> query_accounts(db::Connection& conn);
// Whether an account row with this id exists.
Result<bool> account_exists(db::Connection& conn, int64_t id);

// The commands get_account and list_accounts, on a reader connection.
Result<Account> get_account(const db::Database& db, int64_t id);
Result<std::vector<Account>> list_accounts(const db::Database& db);

}  // namespace quillora::services::accounts
