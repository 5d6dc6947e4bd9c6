/*
 * Keeps the account groups, their order and the link from each account to its group. The query,
 * validate and write functions work on a connection the caller already holds, so they can be
 * combined; the commands below them choose between a reader, a writer and a transaction. Changes
 * that touch several rows run in one transaction, so an error part way leaves nothing half done.
 * Errors for missing rows come mostly from the count of changed rows rather than from a lookup
 * beforehand.
 */
#include "services/register/account_groups/account_groups.h"

#include <fmt/format.h>

#include <unordered_set>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/accounts/account_lifecycle.h"

namespace quillora::services::account_groups {
namespace {

// IS NOT matters when ?2 is NULL, as it is for a new group: "id IS NOT NULL" holds for each stored
// group, so all names are compared. With <> the condition would be NULL and no clash would be
// found.
constexpr std::string_view kNameTaken = R"sql(
SELECT EXISTS(
SELECT 1 FROM account_groups
WHERE lower(name) = lower(?1) AND id IS NOT ?2
)
)sql";

// Puts the new group at the end: with orders 0, 1 and 4 it gets 5. In an empty table MAX is NULL,
// so COALESCE gives 0.
constexpr std::string_view kInsertGroup = R"sql(
INSERT INTO account_groups (name, sort_order)
VALUES (?1, COALESCE((SELECT MAX(sort_order)+1 FROM account_groups), 0))
)sql";

constexpr std::string_view kSelectGroup = R"sql(
SELECT id, name, sort_order, created_at, updated_at
FROM account_groups WHERE id = ?1
)sql";

constexpr std::string_view kSelectGroups = R"sql(
SELECT id, name, sort_order, created_at, updated_at
FROM account_groups
ORDER BY sort_order ASC, name ASC
)sql";

constexpr std::string_view kAccountOrder =
    "UPDATE accounts SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2";

AppError group_not_found() { return AppError::not_found("Group not found"); }

// The position in the list becomes the sort order, so ids 7, 3, 9 get 0, 1, 2, and accounts not
// listed keep theirs. An unknown id fails after earlier rows were already written, so the caller
// must hold a transaction.
Result<void> write_account_order(db::Connection& tx, const std::vector<int64_t>& account_ids) {
  db::Statement update = QTRY(tx.prepare(kAccountOrder));
  for (size_t pos = 0; pos < account_ids.size(); ++pos) {
    int64_t changed = QTRY(update.execute({static_cast<int64_t>(pos), account_ids[pos]}));
    if (changed == 0) return AppError::validation(fmt::format("Account {} does not exist", account_ids[pos]));
  }
  return {};
}

}  // namespace

Result<AccountGroup> query_account_group(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectGroup, {id}, db::RecordReader<AccountGroup>()));
  if (!found) return group_not_found();
  return std::move(*found);
}

Result<std::vector<AccountGroup>> query_account_groups(db::Connection& conn) {
  return conn.query_map(kSelectGroups, {}, db::RecordReader<AccountGroup>());
}

Result<std::string> validate_group_name(db::Connection& conn, std::string_view name,
                                        std::optional<int64_t> exclude_id) {
  std::string trimmed(platform::trim_white_space(name));
  if (trimmed.empty()) return AppError::validation("Group name can't be empty");
  // An empty exclude_id is bound as NULL, which makes the query compare against all groups.
  bool taken = QTRY(conn.query_row(kNameTaken, {trimmed, exclude_id}, [](const db::Row& r) { return r.get<bool>(0); }));
  if (taken) return AppError::validation("A group with this name already exists");
  return trimmed;
}

Result<void> write_account_group(db::Connection& conn, int64_t account_id, std::optional<int64_t> group_id) {
  // Checked before the update so that a missing group and a missing account give different errors.
  // Without a group id there is nothing to look up, and the update below writes NULL.
  if (group_id) {
    bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM account_groups WHERE id = ?1)", {*group_id},
                                      [](const db::Row& r) { return r.get<bool>(0); }));
    if (!exists) return group_not_found();
  }
  int64_t changed = QTRY(conn.execute(
      "UPDATE accounts SET group_id = ?1, updated_at = datetime('now') WHERE id = ?2", {group_id, account_id}));
  // SQLite counts matched rows even when the value stays the same, so assigning the current group
  // again is not an error.
  if (changed == 0) return AppError::not_found(fmt::format("Account {} not found", account_id));
  return {};
}

Result<std::vector<AccountGroup>> list_account_groups(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) { return query_account_groups(conn); });
}

Result<AccountGroup> create_account_group(const db::Database& db, const std::string& name) {
  // Only the id leaves the writer block; the group is read back afterwards through with_conn, once
  // the write has succeeded.
  int64_t id = QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<int64_t> {
    std::string trimmed = QTRY(validate_group_name(conn, name, std::nullopt));
    QTRY(conn.execute(kInsertGroup, {trimmed}));
    return conn.last_insert_rowid();
  }));
  logging::info(kLogTarget, "Created account group group_id={}", id);
  return db::with_conn(db, [&](db::Connection& conn) { return query_account_group(conn, id); });
}

Result<AccountGroup> rename_account_group(const db::Database& db, int64_t id, const std::string& name) {
  QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // Passing the group's own id lets a rename change only the case, such as "Savings" to
    // "SAVINGS".
    std::string trimmed = QTRY(validate_group_name(conn, name, id));
    int64_t changed = QTRY(conn.execute(
        "UPDATE account_groups SET name = ?1, updated_at = datetime('now') WHERE id = ?2", {trimmed, id}));
    if (changed == 0) return group_not_found();
    return {};
  }));
  return db::with_conn(db, [&](db::Connection& conn) { return query_account_group(conn, id); });
}

Result<void> delete_account_group(const db::Database& db, int64_t id) {
  QTRY(db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    // Members are released before the group row goes, so no account points at a deleted group at
    // any step.
    QTRY(tx.execute("UPDATE accounts SET group_id = NULL, updated_at = datetime('now') WHERE group_id = ?1", {id}));
    int64_t removed = QTRY(tx.execute("DELETE FROM account_groups WHERE id = ?1", {id}));
    if (removed == 0) return group_not_found();
    return {};
  }));
  logging::info(kLogTarget, "Deleted account group group_id={}", id);
  return {};
}

Result<void> reorder_account_groups(const db::Database& db, const std::vector<int64_t>& group_ids) {
  if (group_ids.empty()) return AppError::validation("No groups to reorder");
  std::unordered_set<int64_t> seen;
  seen.reserve(group_ids.size());
  for (int64_t id : group_ids) {
    // A repeated id would be written twice and the later position would win: 4, 2, 4 would leave
    // group 4 at 2 and nothing at 0.
    if (!seen.insert(id).second) return AppError::validation(fmt::format("Duplicate group id in reorder: {}", id));
  }
  QTRY(db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    // Prepared once and executed again for each group with new values.
    db::Statement update = QTRY(
        tx.prepare("UPDATE account_groups SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2"));
    for (size_t pos = 0; pos < group_ids.size(); ++pos) {
      int64_t changed = QTRY(update.execute({static_cast<int64_t>(pos), group_ids[pos]}));
      // Returning the error from inside the transaction undoes the positions already written.
      if (changed == 0) return AppError::validation(fmt::format("Group {} does not exist", group_ids[pos]));
    }
    return {};
  }));
  logging::info(kLogTarget, "Reordered account groups count={}", group_ids.size());
  return {};
}

Result<void> set_account_group(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) { return write_account_group(conn, account_id, group_id); });
}

Result<void> move_account_to_group(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id,
                                   const std::vector<int64_t>& account_ids) {
  // The list is checked first, so a bad one fails before the transaction starts.
  QTRY(accounts::ensure_unique_account_ids(account_ids));
  return db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    // Both writes use the same transaction, so an unknown id in the order list also undoes the
    // group change.
    QTRY(write_account_group(tx, account_id, group_id));
    return write_account_order(tx, account_ids);
  });
}

}  // namespace quillora::services::account_groups
