/*
 * Supplies the projection engine with a database and a date range, and hands back the result
 * without calculating anything here. The balance projection and the amount left both start from
 * today's local date, read at the moment of the call, while the occurrence list depends only on
 * the window its caller gives.
 */
#include "services/planning/projections/projections.h"

#include "db/access.h"
#include "platform/calendar.h"
#include "services/planning/projections/projection_engine.h"
#include "services/planning/projections/whats_left.h"

namespace quillora::services::projections {

Result<std::vector<ProjectionPoint>> project_balance(const db::Database& db, std::int64_t account_id,
                                                     std::int32_t days_ahead) {
  const auto today = *platform::parse_ymd(platform::local_today());
  auto p = QTRY(build_projection(db, account_id, days_ahead, today));
  // Only the daily points leave; the occurrences and budget spending gathered in the same
  // projection are dropped.
  return std::move(p.points);
}

Result<std::vector<UpcomingOccurrence>> list_upcoming_occurrences(const db::Database& db,
                                                                  std::optional<std::int64_t> account_id,
                                                                  const std::string& window_start,
                                                                  const std::string& window_end) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return query_projection_bills(conn, account_id, window_start, window_end);
  });
}

Result<WhatsLeft> whats_left(const db::Database& db, std::int64_t account_id, std::int32_t days_ahead) {
  return compute_whats_left(db, account_id, days_ahead, *platform::parse_ymd(platform::local_today()));
}

}  // namespace quillora::services::projections
