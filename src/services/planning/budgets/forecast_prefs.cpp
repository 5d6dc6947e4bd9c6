/*
 * Reads and writes the budget forecast preferences. Reading gathers the stored flags, the
 * designated account, the forecast totals for the local date and whether budgets exist from this
 * month on into one struct. Writing stores whichever flags the caller gave, then returns the same
 * full read, so both entry points answer from the database. A failed read ends the build with its
 * error, the prompt flag excepted.
 */
#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/planning/budgets/budgets.h"
#include "services/planning/projections/budget_forecast.h"

namespace quillora::services::budgets {
namespace {

namespace pe = projections;

// Three states for the log: "none" marks a flag the caller left out, which is not the same as
// storing "false".
std::string_view flag_text(std::optional<bool> v) { return !v ? "none" : (*v ? "true" : "false"); }

Result<BudgetForecastPrefs> build_budget_forecast_prefs(const db::Database& db) {
  BudgetForecastPrefs prefs;
  prefs.enabled = QTRY(db::with_conn(db, [](db::Connection& conn) { return pe::read_budget_forecast_enabled(conn); }));
  const auto designated =
      QTRY(db::with_conn(db, [](db::Connection& conn) { return pe::query_designated_account(conn); }));
  if (designated) {
    prefs.designated_account_id = designated->id;
    prefs.designated_account_name = designated->name;
  }
  const std::string today = platform::local_today();
  const std::string month = today.substr(0, 7);
  const auto today_date = platform::parse_ymd(today);
  if (!today_date) return AppError::internal(fmt::format("Unreadable local date {}", today));
  const pe::BudgetForecastTotals totals = QTRY(pe::budget_forecast_summary(db, *today_date));
  prefs.budget_cents = totals.budget_cents;
  prefs.spent_cents = totals.spent_cents;
  prefs.committed_cents = totals.committed_cents;
  prefs.remaining_cents = totals.remaining_cents;
  return db::with_conn(db, [&](db::Connection& conn) -> Result<BudgetForecastPrefs> {
    // A prompt flag that cannot be read only means the question is asked again.
    const auto seen = conn.query_optional("SELECT value FROM settings WHERE key = ?1", {"budget_forecast_prompt_seen"},
                                          [](const db::Row& r) { return r.get<std::optional<std::string>>(0); });
    // A missing row, a NULL value and any text other than "1" all count as not seen.
    prefs.prompt_seen = seen.ok() && seen.value() && *seen.value() == "1";
    // Months compare as text, which follows calendar order because they are zero-padded. On
    // 2024-05-17 the bound is "2024-05": a budget for 2024-04 alone leaves this false, one for
    // 2024-09 makes it true.
    prefs.has_budgets = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM budgets WHERE month >= ?1)", {month},
                                            [](const db::Row& r) { return r.get<std::int64_t>(0) != 0; }));
    return prefs;
  });
}

}  // namespace

Result<BudgetForecastPrefs> get_budget_forecast_prefs(const db::Database& db) {
  return build_budget_forecast_prefs(db);
}

Result<BudgetForecastPrefs> set_budget_forecast_prefs(const db::Database& db, std::optional<bool> enabled,
                                                      std::optional<bool> prompt_seen) {
  if (enabled || prompt_seen) {
    // Both flags share one transaction, so a failed second write does not leave the first stored
    // alone.
    QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
      constexpr std::string_view kWrite =
          "INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, ?2, NULL)";
      if (enabled) QTRY(conn.execute(kWrite, {"budget_forecast_enabled", *enabled ? "1" : "0"}));
      if (prompt_seen) QTRY(conn.execute(kWrite, {"budget_forecast_prompt_seen", *prompt_seen ? "1" : "0"}));
      return {};
    }));
    logging::info(kLogTarget, "Set budget forecast prefs enabled={} prompt_seen={}", logging::kind(flag_text(enabled)),
                  logging::kind(flag_text(prompt_seen)));
  }
  return build_budget_forecast_prefs(db);
}

}  // namespace quillora::services::budgets
