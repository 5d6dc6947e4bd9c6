// Auto-fill and the spending averages: the magnitudes of each category's
// leaves over the months before a month, averaged per month.
#include <cmath>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "services/planning/budgets/budget_sql.h"
#include "services/planning/budgets/budgets.h"
#include "services/planning/budgets/months.h"
#include "services/reports/report_leaves/report_leaves.h"

namespace quillora::services::budgets {
namespace {

// Zero and negative requests also end up as one month, so the window never has a zero length to
// divide by.
int effective_lookback(std::optional<std::int32_t> lookback) {
  if (!lookback) return 3;
  if (*lookback < 2) return 1;
  return std::min<int>(*lookback, static_cast<int>(kMaxMonths));
}

// A run of whole months as inclusive dates, together with the month count the totals are divided
// by.
struct Window {
  std::string start;
  std::string end;
  double months;
};

// Needs a non-empty list, oldest month first: 2025-01 to 2025-03 gives 2025-01-01, the last day of
// March and 3. Both callers return early when the list is empty.
Window window_of(const std::vector<std::string>& months) {
  return Window{months.front() + "-01", month_last_day(months.back()), static_cast<double>(months.size())};
}

// Divides by the whole window, not by the months that had spending. A total of 100 over 3 months
// is 33.333, which times 100 rounds to 3333 and gives 33.33.
double average(double total, double months) { return std::round(total / months * 100) / 100; }

}  // namespace

// The callers read the columns by position, so their order matters: the total is column 1 without
// the name and column 2 with it.
std::string spending_totals_sql(bool named) {
  using report_leaves::LeafField;
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kCategoryId, "cid"}, {LeafField::kAbsAmount, "amt"}};
  q.category = report_leaves::LeafCategory::kPresent;
  const std::string with = "WITH combined AS (\n" + report_leaves::leaves_sql(q) + ")\n";
  if (!named) return with + "SELECT cid, SUM(amt) AS total FROM combined GROUP BY cid";
  // The inner join also drops a category id that has no row in categories.
  return with +
         "SELECT c.cid, cat.name, SUM(c.amt) AS total FROM combined c JOIN categories cat ON cat.id = c.cid "
         "GROUP BY c.cid ORDER BY total DESC";
}

Result<std::int64_t> auto_fill_budgets(db::LazyDatabase ledger, const std::string& target_month,
                                       std::optional<std::int32_t> lookback_months) {
  const int lookback = effective_lookback(lookback_months);
  if (!is_month(target_month)) return AppError::validation("Invalid target month: " + target_month);
  // A month still ahead averages what the months before this one spent, as
  // the spending averages do: its own window would hold the months between
  // now and then, empty or filled in part, and shrink each later budget.
  const std::string now = current_month();
  // Months in YYYY-MM form compare as text in date order. With a current month of 2025-06 and a
  // lookback of 3, a target of 2025-09 averages 2025-03 to 2025-05, while a target of 2025-04
  // averages 2025-01 to 2025-03.
  const std::vector<std::string> months = previous_months(target_month > now ? now : target_month, lookback);
  if (months.empty()) return AppError::validation("Invalid target month: " + target_month);
  const Window w = window_of(months);
  return ledger.use([&](const db::Database& db) -> Result<std::int64_t> {
    struct Total {
      std::int64_t category_id;
      double total;
    };
    const std::int64_t count = QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<std::int64_t> {
      const auto totals = QTRY(conn.query_map(spending_totals_sql(false), {w.start, w.end}, [](const db::Row& r) {
        return Total{r.get<std::int64_t>(0), r.get<double>(1)};
      }));
      std::int64_t n = 0;
      for (const Total& t : totals) {
        const double avg = average(t.total, w.months);
        // Tested after rounding: 0.02 over 3 months becomes 0.01 and is kept, while 0.01 over 3
        // months becomes 0 and is skipped.
        if (avg < 0.01) continue;
        const std::int64_t existing =
            QTRY(conn.query_row("SELECT COUNT(*) FROM budgets WHERE category_id = ?1 AND month = ?2",
                                {t.category_id, target_month}, [](const db::Row& r) { return r.get<std::int64_t>(0); }));
        if (existing > 0) continue;
        QTRY(conn.execute("INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)",
                          {t.category_id, target_month, avg}));
        ++n;
      }
      return n;
    }));
    logging::info(kLogTarget, "Auto-filled budgets from averages target={} lookback={} count={}",
                  logging::kind(target_month), lookback, count);
    return count;
  });
}

Result<std::vector<CategorySpendingAverage>> category_spending_averages(const db::Database& db,
                                                                        std::optional<std::int32_t> lookback_months) {
  const std::vector<std::string> months = previous_months(current_month(), effective_lookback(lookback_months));
  if (months.empty()) return std::vector<CategorySpendingAverage>{};
  const Window w = window_of(months);
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(spending_totals_sql(true), {w.start, w.end}, [&](const db::Row& r) {
      // The order by total set in the SQL still holds for the averages, because each total is
      // divided by the same month count.
      return CategorySpendingAverage{r.get<std::int64_t>(0), r.get<std::string>(1), average(r.get<double>(2), w.months)};
    });
  });
}

}  // namespace quillora::services::budgets
