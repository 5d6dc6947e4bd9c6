/*
 * Writes and removes monthly budget amounts. Setting one month and copying forward go through the
 * same upsert, so writing a month again replaces its amount. Deleting and clearing can also turn
 * off the forecast flag in settings, inside the transaction that removes the rows, so both changes
 * land together or not at all. Logging follows once the database work has succeeded, and month
 * texts pass through month_field on their way there.
 */
#include "services/planning/budgets/budgets.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "services/planning/budgets/months.h"

namespace quillora::services::budgets {
namespace {

// The conflict clause relies on a unique key over category_id and month; without one SQLite
// rejects the statement.
constexpr std::string_view kUpsertSql =
    "INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(category_id, month) DO UPDATE SET amount = ?3, updated_at = datetime('now')";
// REPLACE removes the old row before inserting, and value_blob is set to NULL so that no earlier
// blob stays beside the plain '0'.
constexpr std::string_view kForecastOffSql =
    "INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, '0', NULL)";
constexpr std::string_view kEnabledKey = "budget_forecast_enabled";

// A month as an event field: caller text is shown only once it reads as a month.
logging::SafeText<logging::KindTag> month_field(std::string_view month) {
  return logging::kind(is_month(month) ? month : "(unreadable)");
}

}  // namespace

Result<void> set_budget(const db::Database& db, const SetBudgetInput& input) {
  if (!is_month(input.month)) {
    return AppError::validation(fmt::format("Invalid month: {} (expected YYYY-MM)", input.month));
  }
  QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // Looked up on the same connection as the write, so an unknown id ends in a not-found error
    // before anything is stored.
    const bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM categories WHERE id = ?1)",
                                            {input.category_id}, [](const db::Row& r) { return r.get<bool>(0); }));
    if (!exists) return AppError::not_found(fmt::format("Category {} not found", input.category_id));
    QTRY(conn.execute(kUpsertSql, {input.category_id, input.month, input.amount}));
    return {};
  }));
  logging::info(kLogTarget, "Set budget category_id={} month={}", input.category_id, month_field(input.month));
  return {};
}

Result<void> delete_budget(const db::Database& db, std::int64_t category_id, const std::string& month) {
  const std::string current = current_month();
  const bool switched_off = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<bool> {
    QTRY(conn.execute("DELETE FROM budgets WHERE category_id = ?1 AND month = ?2", {category_id, month}));
    // The current month decides here, not the deleted one. If it is 2025-06, a budget left in
    // 2025-07 keeps the forecast as it was, while one left in 2025-05 does not. The check runs
    // even when the delete removed nothing.
    const bool left = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM budgets WHERE month >= ?1)", {current},
                                          [](const db::Row& r) { return r.get<bool>(0); }));
    if (left) return false;
    QTRY(conn.execute(kForecastOffSql, {std::string(kEnabledKey)}));
    return true;
  }));
  if (switched_off) {
    logging::info(kLogTarget,
                  "Deleted the last current-or-future budget; turned the budget forecast off category_id={} month={}",
                  category_id, month_field(month));
  }
  return {};
}

Result<std::int64_t> clear_all_budgets(const db::Database& db) {
  const std::int64_t deleted = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const std::int64_t n = QTRY(conn.execute("DELETE FROM budgets"));
    QTRY(conn.execute(kForecastOffSql, {std::string(kEnabledKey)}));
    return n;
  }));
  logging::info(kLogTarget, "Cleared ALL budgets; turned the budget forecast off deleted={}", deleted);
  return deleted;
}

Result<std::int64_t> copy_budget_forward(db::LazyDatabase ledger, const std::string& source_month,
                                         const std::string& through_month) {
  const std::vector<std::string> months = budget_months_between(source_month, through_month);
  // The list includes the source month, so a single entry means there is no later month to copy
  // into.
  if (months.size() <= 1) return std::int64_t{0};
  return ledger.use([&](const db::Database& db) -> Result<std::int64_t> {
    struct Source {
      std::int64_t category_id;
      double amount;
    };
    const std::int64_t count = QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<std::int64_t> {
      const auto sources = QTRY(conn.query_map("SELECT category_id, amount FROM budgets WHERE month = ?1",
                                               {source_month}, [](const db::Row& r) {
                                                 return Source{r.get<std::int64_t>(0), r.get<double>(1)};
                                               }));
      std::int64_t n = 0;
      // Starts at 1 to skip the source month. Two budgets copied from 2025-01 through 2025-03 make
      // 2 months times 2 budgets, so the count is 4.
      for (std::size_t m = 1; m < months.size(); ++m) {
        for (const Source& s : sources) {
          QTRY(conn.execute(kUpsertSql, {s.category_id, months[m], s.amount}));
          ++n;
        }
      }
      return n;
    }));
    logging::info(kLogTarget, "Copied budgets forward source={} through={} count={}", month_field(source_month),
                  month_field(through_month), count);
    return count;
  });
}

}  // namespace quillora::services::budgets
