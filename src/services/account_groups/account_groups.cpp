/*
 * Stores account groups, their order and the accounts' membership in them. Functions taking
 * AppState open a log span and reach the database through with_db; those taking a Database choose
 * a plain connection, a mutable one or a transaction; those taking a Connection do the SQL and can
 * join whatever their caller has opened. Names pass through validate_group_name before they are
 * stored. Updates and deletes learn that an id is unknown from a changed-row count of zero.
 */
#include "services/account_groups/account_groups.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/accounts/account_lifecycle.h"
#include "state/app_state.h"

namespace quillora::services::account_groups {
namespace {

// IS NOT also compares with NULL: a new group passes NULL for ?2, so every row is checked, where
// <> would match none. A rename passes its own id, so "bank" can become "Bank". SQLite's built-in
// lower() folds ASCII letters only.
constexpr std::string_view kNameTaken = R"sql(
SELECT EXISTS(
SELECT 1 FROM account_groups
WHERE lower(name) = lower(?1) AND id IS NOT ?2
)
)sql";

// On an empty table MAX gives NULL and COALESCE makes it 0. With orders 0, 1 and 4 the new group
// gets 5, so gaps are not refilled.
constexpr std::string_view kInsertGroup = R"sql(
INSERT INTO account_groups (name, sort_order)
VALUES (?1, COALESCE((SELECT MAX(sort_order)+1 FROM account_groups), 0))
)sql";

constexpr std::string_view kSelectGroup = R"sql(
SELECT id, name, sort_order, created_at, updated_at
FROM account_groups WHERE id = ?1
)sql";

// The name decides between groups that share a sort_order, which a partial reorder can cause.
constexpr std::string_view kSelectGroups = R"sql(
SELECT id, name, sort_order, created_at, updated_at
FROM account_groups
ORDER BY sort_order ASC, name ASC
)sql";

constexpr std::string_view kAccountOrder =
    "UPDATE accounts SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2";

AppError group_not_found() { return AppError::not_found("Group not found"); }

// Create and rename use this to return the stored row, including the columns their SQL left to the
// database.
Result<AccountGroup> read_group(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_account_group(conn, id); });
}

// Numbers the accounts by list position: {12, 5, 9} gives 12 order 0, 5 order 1 and 9 order 2.
// Accounts not listed keep their old number. An unknown id stops the loop after earlier rows were
// updated, so this must run inside a transaction.
Result<void> write_account_order(db::Connection& tx, const std::vector<int64_t>& account_ids) {
  db::Statement update = QTRY(tx.prepare(kAccountOrder));
  for (size_t pos = 0; pos < account_ids.size(); ++pos) {
    int64_t changed = QTRY(update.execute({static_cast<int64_t>(pos), account_ids[pos]}));
    if (changed == 0) return AppError::validation(fmt::format("Account {} does not exist", account_ids[pos]));
  }
  return {};
}

}  // namespace

// Columns are found by name, so a query may list them in any order but must select all five. Bad
// values are thrown as ConversionError, not returned as an AppError.
Result<AccountGroup> map_account_group_row(const db::Row& row) {
  AccountGroup g;
  g.id = row.get<int64_t>("id");
  g.name = row.get<std::string>("name");
  int64_t sort_order = row.get<int64_t>("sort_order");
  // Checked before narrowing, since the cast would silently change the value. The insert's MAX+1
  // can get here: 2147483647 is followed by 2147483648, which no longer fits.
  if (sort_order < std::numeric_limits<int32_t>::min() || sort_order > std::numeric_limits<int32_t>::max()) {
    throw db::ConversionError(
        fmt::format("Integral value out of range at index {}: {}", row.index_of("sort_order"), sort_order));
  }
  g.sort_order = static_cast<int32_t>(sort_order);
  g.created_at = row.get<std::string>("created_at");
  g.updated_at = row.get<std::string>("updated_at");
  return g;
}

Result<AccountGroup> query_account_group(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectGroup, {id}, map_account_group_row));
  if (!found) return group_not_found();
  return std::move(*found);
}

Result<std::vector<AccountGroup>> query_account_groups(db::Connection& conn) {
  return conn.query_map(kSelectGroups, {}, map_account_group_row);
}

// Trims before comparing, so " Bank " collides with "Bank". Callers must store the returned text,
// not their own argument, or the check would not hold for what is saved.
Result<std::string> validate_group_name(db::Connection& conn, std::string_view name,
                                        std::optional<int64_t> exclude_id) {
  std::string trimmed(platform::trim_white_space(name));
  if (trimmed.empty()) return AppError::validation("Group name can't be empty");
  bool taken = QTRY(conn.query_row(kNameTaken, {trimmed, exclude_id}, [](const db::Row& r) { return r.get<bool>(0); }));
  if (taken) return AppError::validation("A group with this name already exists");
  return trimmed;
}

// The row id belongs to the connection that did the insert, so it is read inside the same lambda.
Result<int64_t> insert_account_group(const db::Database& db, std::string_view name) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<int64_t> {
    std::string trimmed = QTRY(validate_group_name(conn, name, std::nullopt));
    QTRY(conn.execute(kInsertGroup, {trimmed}));
    return conn.last_insert_rowid();
  });
}

// The name is checked before the id, so an unknown id with a taken name reports the name error.
Result<void> rename_account_group_row(const db::Database& db, int64_t id, std::string_view name) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    std::string trimmed = QTRY(validate_group_name(conn, name, id));
    int64_t changed = QTRY(conn.execute(
        "UPDATE account_groups SET name = ?1, updated_at = datetime('now') WHERE id = ?2", {trimmed, id}));
    if (changed == 0) return group_not_found();
    return {};
  });
}

// Accounts outlive their group: they are detached first, so none still points at the group when
// its row goes. An unknown id is noticed only at the DELETE.
Result<void> delete_account_group_tx(const db::Database& db, int64_t id) {
  return db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    QTRY(tx.execute("UPDATE accounts SET group_id = NULL, updated_at = datetime('now') WHERE group_id = ?1", {id}));
    int64_t removed = QTRY(tx.execute("DELETE FROM account_groups WHERE id = ?1", {id}));
    if (removed == 0) return group_not_found();
    return {};
  });
}

// Rejects bad lists before a transaction is opened. With {3, 7, 3}, group 3 would be written as 0
// and then as 2, leaving no group at 0.
Result<void> apply_group_order(const db::Database& db, const std::vector<int64_t>& group_ids) {
  if (group_ids.empty()) return AppError::validation("No groups to reorder");
  std::unordered_set<int64_t> seen;
  seen.reserve(group_ids.size());
  for (int64_t id : group_ids) {
    if (!seen.insert(id).second) return AppError::validation(fmt::format("Duplicate group id in reorder: {}", id));
  }
  return reorder_account_groups_tx(db, group_ids);
}

// Expects ids already checked for duplicates by apply_group_order. Groups missing from the list
// keep their number: if {4, 8} is given and group 6 had 1, then 6 and 8 tie.
Result<void> reorder_account_groups_tx(const db::Database& db, const std::vector<int64_t>& group_ids) {
  return db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    db::Statement update = QTRY(
        tx.prepare("UPDATE account_groups SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2"));
    for (size_t pos = 0; pos < group_ids.size(); ++pos) {
      int64_t changed = QTRY(update.execute({static_cast<int64_t>(pos), group_ids[pos]}));
      if (changed == 0) return AppError::validation(fmt::format("Group {} does not exist", group_ids[pos]));
    }
    return {};
  });
}

// An empty group_id writes NULL and takes the account out of its group. A given group is looked up
// first, so a missing one gets its own error and is never written to the account.
Result<void> write_account_group(db::Connection& conn, int64_t account_id, std::optional<int64_t> group_id) {
  if (group_id) {
    bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM account_groups WHERE id = ?1)", {*group_id},
                                      [](const db::Row& r) { return r.get<bool>(0); }));
    if (!exists) return group_not_found();
  }
  int64_t changed = QTRY(conn.execute(
      "UPDATE accounts SET group_id = ?1, updated_at = datetime('now') WHERE id = ?2", {group_id, account_id}));
  if (changed == 0) return AppError::not_found(fmt::format("Account {} not found", account_id));
  return {};
}

Result<void> assign_account_group(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) { return write_account_group(conn, account_id, group_id); });
}

// Membership and order change in one transaction, so an unknown id in the list also fails the
// move. The list need not contain account_id.
Result<void> move_account_to_group_tx(const db::Database& db, int64_t account_id, std::optional<int64_t> group_id,
                                      const std::vector<int64_t>& account_ids) {
  return db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    QTRY(write_account_group(tx, account_id, group_id));
    return write_account_order(tx, account_ids);
  });
}

Result<std::vector<AccountGroup>> list_account_groups(state::AppState& state) {
  logging::Span span("list_account_groups", kLogTarget);
  return state::with_db(state, [](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) { return query_account_groups(conn); });
  });
}

// The id is carried from the insert to a second database call that reads the full row back.
Result<AccountGroup> create_account_group(state::AppState& state, std::string_view name) {
  logging::Span span("create_account_group", kLogTarget);
  int64_t id = QTRY(state::with_db(state, [&](const db::Database& db) { return insert_account_group(db, name); }));
  logging::info(kLogTarget, "Created account group group_id={}", id);
  return state::with_db(state, [&](const db::Database& db) { return read_group(db, id); });
}

// Reading back gives the caller the trimmed name and the new updated_at.
Result<AccountGroup> rename_account_group(state::AppState& state, int64_t id, std::string_view name) {
  logging::Span span("rename_account_group", kLogTarget);
  QTRY(state::with_db(state, [&](const db::Database& db) { return rename_account_group_row(db, id, name); }));
  return state::with_db(state, [&](const db::Database& db) { return read_group(db, id); });
}

// QTRY returns early on an error, so the log line appears only after a completed delete.
Result<void> delete_account_group(state::AppState& state, int64_t id) {
  logging::Span span("delete_account_group", kLogTarget);
  QTRY(state::with_db(state, [&](const db::Database& db) { return delete_account_group_tx(db, id); }));
  logging::info(kLogTarget, "Deleted account group group_id={}", id);
  return {};
}

Result<void> reorder_account_groups(state::AppState& state, const std::vector<int64_t>& group_ids) {
  logging::Span span("reorder_account_groups", kLogTarget);
  QTRY(state::with_db(state, [&](const db::Database& db) { return apply_group_order(db, group_ids); }));
  logging::info(kLogTarget, "Reordered account groups count={}", group_ids.size());
  return {};
}

Result<void> set_account_group(state::AppState& state, int64_t account_id, std::optional<int64_t> group_id) {
  logging::Span span("set_account_group", kLogTarget);
  return state::with_db(state,
                        [&](const db::Database& db) { return assign_account_group(db, account_id, group_id); });
}

// Repeated ids are refused here because write_account_order does not look for them; the last
// position would win.
Result<void> move_account_to_group(state::AppState& state, int64_t account_id, std::optional<int64_t> group_id,
                                   const std::vector<int64_t>& account_ids) {
  logging::Span span("move_account_to_group", kLogTarget);
  return state::with_db(state, [&](const db::Database& db) -> Result<void> {
    QTRY(accounts::ensure_unique_account_ids(account_ids));
    return move_account_to_group_tx(db, account_id, group_id, account_ids);
  });
}

}  // namespace quillora::services::account_groups
