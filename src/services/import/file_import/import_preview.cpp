/*
 * Summarises the parsed rows of one file account before anything is written. preview_account takes
 * the rows over, has transaction_date_range scan their dates, adds up the two totals and passes
 * the rows on inside its result.
 */
#include "services/import/file_import/import_preview.h"

#include <utility>

namespace quillora::services::file_import {

DateRange transaction_date_range(const std::vector<ParsedQifTransaction>& rows) {
  DateRange range;
  for (const ParsedQifTransaction& row : rows) {
    if (!row.date) continue;
    if (!range.earliest || *row.date < *range.earliest) range.earliest = row.date;
    if (!range.latest || *row.date > *range.latest) range.latest = row.date;
  }
  return range;
}

ImportPreviewAccount preview_account(std::optional<std::string> name, std::optional<std::string> type,
                                     std::vector<ParsedQifTransaction> rows) {
  ImportPreviewAccount account;
  account.qif_name = std::move(name);
  account.qif_type = std::move(type);
  account.transaction_count = static_cast<std::int64_t>(rows.size());
  DateRange range = transaction_date_range(rows);
  account.earliest_date = std::move(range.earliest);
  account.latest_date = std::move(range.latest);
  for (const ParsedQifTransaction& row : rows) {
    if (!row.amount) continue;
    // Amounts of -20, 5 and 0 give an outflow of 20 and an inflow of 5.
    if (*row.amount < 0) {
      account.total_outflow += -*row.amount;
    } else if (*row.amount >= 0) {
      account.total_inflow += *row.amount;
    }
  }
  // Moved last, because the count, dates and totals above still read `rows`.
  account.transactions = std::move(rows);
  return account;
}

}  // namespace quillora::services::file_import
