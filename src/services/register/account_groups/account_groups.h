// Account groups: flat, named, ordered folders for the account list. They
// organise the display only; no balance, report or budget looks at them.
//
// Group names are stored trimmed and are unique up to ASCII case: SQLite's
// lower() folds A-Z only, so "Savings" and "SAVINGS" clash while "Épargne"
// and "épargne" do not. The table has no UNIQUE constraint; the name check
// runs under the writer lock, right before the write it guards.
#pragma once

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

namespace quillora::services::account_groups {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::account_groups";

struct AccountGroup {
  static constexpr const char* kRecordName = "AccountGroup";
  int64_t id = 0;
  std::string name;
  int32_t sort_order = 0;
  std::string created_at;  // UTC, as datetime('now') writes it
  std::string updated_at;  // UTC: creation, rename or reorder

  bool operator==(const AccountGroup&) const = default;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("sortOrder", sort_order);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

// "Not found: Group not found" when there is no row.
Result<AccountGroup> query_account_group(db::Connection& conn, int64_t id);
// All groups by sort_order, then name byte-wise.
Result<std::vector<AccountGroup>> query_account_groups(db::Connection& conn);

// The trimmed name, or "Group name can't be empty" / "A group with this name
// already exists" (ASCII case folded; `exclude_id` is never a clash).
Result<std::string> validate_group_name(db::Connection& conn, std::string_view name,
                                        std::optional<int64_t> exclude_id);

// Points the account at the group (none = ungrouped); "Group not found" for
// a group id with no group, then "Account {} not found".
Result<void> write_account_group(db::Connection& conn, int64_t account_id, std::optional<int64_t> group_id);

// The commands. Each needs the ledger before any check.
Result<std::vector<AccountGroup>> list_account_groups(const db::Database& db);
// The name check and the insert under the writer lock; the group as it reads.
Result<AccountGroup> create_account_group(const db::Database& db, const std::string& name);
Result<AccountGroup> rename_account_group(const db::Database& db, int64_t id, const std::string& name);
// Ungroups the members (their sort_order stays) and deletes the group, in one transaction.
Result<void> delete_account_group(const db::Database& db, int64_t id);
// "No groups to reorder" / "Duplicate group id in reorder: {}" before any
// lock; then all or nothing: an id with no group fails with "Group {} does
// not exist".
Result<void> reorder_account_groups(const db::Database& db, const std::vector<int64_t>& group_ids);
Result<void> set_account_group(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id);
// The account-id checks of reorder_accounts, then write_account_group and the
// account order in one transaction.
Result<void> move_account_to_group(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id,
                                   const std::vector<int64_t>& account_ids);

}  // namespace quillora::services::account_groups
