/*
 * Stores, lists, changes and deletes savings goals, each tied to one account. Input passes the
 * small check helpers before the write, and a failed check returns through QTRY so the statement
 * is never reached. Create and update finish by reading the goal back on the connection they wrote
 * with, so their answer carries the joined account name and balance. The single read and the list
 * share one select, which keeps their columns the same.
 */
#include "services/planning/savings_goals/savings_goals.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"

namespace quillora::services::savings_goals {
namespace {

// Ends in a space because callers append their WHERE or ORDER BY directly. The inner join leaves
// out a goal whose account row is gone, and the aliases match the member names of SavingsGoal.
constexpr std::string_view kSelect =
    "SELECT g.id, g.name, g.account_id, a.name AS account_name, "
    "a.balance_through_today AS account_balance_through_today, "
    "g.target_amount, g.target_date, g.created_at, g.updated_at "
    "FROM savings_goals g JOIN accounts a ON a.id = g.account_id ";

AppError not_found(std::int64_t id) { return AppError::not_found(fmt::format("Savings goal {} not found", id)); }

// Trims before testing, so a name of spaces alone is refused and " Car " comes back as "Car".
// Callers must store the returned text, not their input.
Result<std::string> checked_name(std::string_view name) {
  const std::string_view trimmed = platform::trim_white_space(name);
  if (trimmed.empty()) return AppError::validation("Goal name cannot be empty");
  return std::string(trimmed);
}

// Zero is refused along with negative amounts; 0.01 passes.
Result<void> check_target_amount(double amount) {
  if (amount <= 0) return AppError::validation("Target amount must be greater than zero");
  return {};
}

Result<void> check_target_date(const std::string& text) {
  if (platform::parse_ymd(text)) return {};
  return AppError::validation(fmt::format("Invalid target date: {} (expected YYYY-MM-DD)", text));
}

// Runs on the caller's connection ahead of the write, so an unknown account gives a validation
// error that names its id.
Result<void> check_account(db::Connection& conn, std::int64_t account_id) {
  const auto count = QTRY(conn.query_row("SELECT COUNT(*) FROM accounts WHERE id = ?1", {account_id},
                                         [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  if (count == 0) return AppError::validation(fmt::format("Account {} does not exist", account_id));
  return {};
}

}  // namespace

Result<SavingsGoal> get_savings_goal_by_id(db::Connection& conn, std::int64_t id) {
  auto goal = QTRY(conn.query_optional(fmt::format("{}WHERE g.id = ?1", kSelect), {id},
                                       db::RecordReader<SavingsGoal>()));
  if (!goal) return not_found(id);
  return std::move(*goal);
}

Result<std::vector<SavingsGoal>> list_savings_goals(const db::Database& db) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(fmt::format("{}ORDER BY g.created_at ASC, g.id ASC", kSelect), {},
                          db::RecordReader<SavingsGoal>());
  });
}

Result<SavingsGoal> create_savings_goal(const db::Database& db, const NewSavingsGoal& input) {
  // These three checks need no database, so bad input fails before a connection is asked for, and
  // the first failure decides the message.
  const std::string name = QTRY(checked_name(input.name));
  QTRY(check_target_amount(input.target_amount));
  if (input.target_date) QTRY(check_target_date(*input.target_date));
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<SavingsGoal> {
    QTRY(check_account(conn, input.account_id));
    QTRY(conn.execute(
        "INSERT INTO savings_goals (name, account_id, target_amount, target_date) VALUES (?1, ?2, ?3, ?4)",
        {name, input.account_id, input.target_amount, input.target_date}));
    // Must be read before any other insert on this connection, which would replace the value.
    const std::int64_t id = conn.last_insert_rowid();
    logging::info(kLogTarget, "Created savings goal goal_id={} account_id={}", id, input.account_id);
    return get_savings_goal_by_id(conn, id);
  });
}

// GCC 12 takes the db::Value parameters built below for ones that may be
// uninitialized (-Wmaybe-uninitialized through the inlined std::variant);
// each is constructed from a set value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Builds the SET list from the fields that are present, checking each value before it is added.
// With a name and a target amount the list becomes "name = ?, target_amount = ?" and the
// parameters are name, amount, id. Column names are literals from this function; input reaches the
// statement only as bound values.
Result<SavingsGoal> update_savings_goal(const db::Database& db, const UpdateSavingsGoal& input) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<SavingsGoal> {
    std::string assignments;
    db::Params params;
    const auto assign = [&](std::string_view column, db::Value value) {
      if (!assignments.empty()) assignments += ", ";
      assignments += fmt::format("{} = ?", column);
      params.push_back(std::move(value));
    };
    if (input.name) assign("name", QTRY(checked_name(*input.name)));
    if (input.account_id) {
      QTRY(check_account(conn, *input.account_id));
      assign("account_id", *input.account_id);
    }
    if (input.target_amount) {
      QTRY(check_target_amount(*input.target_amount));
      assign("target_amount", *input.target_amount);
    }
    if (input.target_date.is_null()) {
      assign("target_date", nullptr);
    } else if (input.target_date.has_value()) {
      QTRY(check_target_date(*input.target_date.value));
      assign("target_date", *input.target_date.value);
    }
    // A record with nothing but an id stops here; otherwise the SET list would start with a comma.
    if (assignments.empty()) return AppError::validation("No fields to update");
    // The id goes last because plain ? marks are numbered in order of appearance and the WHERE
    // mark follows all the assignments.
    params.push_back(input.id);
    const auto changed = QTRY(conn.execute(
        fmt::format("UPDATE savings_goals SET {}, updated_at = datetime('now') WHERE id = ?", assignments), params));
    // No row matched the id, which is the only way this update reports a missing goal.
    if (changed == 0) return not_found(input.id);
    logging::info(kLogTarget, "Updated savings goal goal_id={}", input.id);
    return get_savings_goal_by_id(conn, input.id);
  });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Result<void> delete_savings_goal(const db::Database& db, std::int64_t id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    const auto deleted = QTRY(conn.execute("DELETE FROM savings_goals WHERE id = ?1", {id}));
    // Deleting the same goal a second time ends here, as an error rather than a silent success.
    if (deleted == 0) return not_found(id);
    return {};
  });
}

}  // namespace quillora::services::savings_goals
