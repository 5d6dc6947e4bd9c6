#include "services/reports/reports/report_dates.h"

#include "services/register/transactions/validation.h"

namespace quillora::services::reports {

Result<void> check_date_bounds(std::string_view from, std::string_view to) {
  // Unchecked text compares wrongly: "2024-1-1" sorts after "2024-09-30";
  // an empty bound reaches date() in SQL as null and fails there unreadably.
  for (std::string_view bound : {from, to}) QTRY(transactions::validate_calendar_date(bound));
  return {};
}

}  // namespace quillora::services::reports
