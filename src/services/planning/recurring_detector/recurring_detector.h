// The recurring-charge detector: payments and deposits of one payee in one
// account that repeat at a steady rhythm and that no active bill covers yet,
// proposed as recurring bills. The detection itself is a pure function of
// the candidate rows, the covered and dismissed payee keys and today.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::recurring_detector {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::detect_recurring";

// Days before today where the detector's window starts (it has no end).
inline constexpr int kWindowDays = 760;

struct RecurringSuggestion {
  static constexpr const char* kRecordName = "RecurringSuggestion";
  std::int64_t account_id = 0;
  std::optional<std::string> account_name;
  std::string payee;
  double amount = 0;
  bool amount_varies = false;
  std::string frequency;
  std::int32_t interval_count = 1;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  std::optional<std::int64_t> category_id;
  std::string next_due_date;
  std::int32_t occurrence_count = 0;
  std::string first_date;
  std::string last_date;
  std::int64_t median_interval_days = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("payee", payee);
    v.required("amount", amount);
    v.required("amountVaries", amount_varies);
    v.required("frequency", frequency);
    v.required("intervalCount", interval_count);
    v.required("dayOfMonth", day_of_month);
    v.required("dayOfWeek", day_of_week);
    v.required("categoryId", category_id);
    v.required("nextDueDate", next_due_date);
    v.required("occurrenceCount", occurrence_count);
    v.required("firstDate", first_date);
    v.required("lastDate", last_date);
    v.required("medianIntervalDays", median_interval_days);
  }
};

// One candidate register row: not a pending import, no transfer leg, not
// entered from a bill, amount not 0.
struct DetectionRow {
  std::int64_t account_id = 0;
  std::string date;
  std::string payee;
  std::optional<std::int64_t> category_id;
  double amount = 0;
};

using PayeeKeys = std::vector<std::pair<std::int64_t, std::string>>;

struct DetectionInputs {
  std::vector<DetectionRow> candidates;  // by date, then row id
  PayeeKeys active_bill_keys;
  PayeeKeys dismissals;
  std::unordered_map<std::int64_t, std::string> account_names;  // active accounts
};

// The key that names a payee within an account: Unicode White_Space trimmed
// from both ends, then the full Unicode lower case. Bills, dismissals and
// rows are all compared by it.
std::string payee_key(std::string_view payee);

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
double median(std::vector<double> values);

// The suggestions, account names still absent: outflows first by size, then
// the others by amount descending, equal amounts by payee bytes. A today
// that is not a date gives none.
std::vector<RecurringSuggestion> detect_recurring_series(const std::vector<DetectionRow>& rows,
                                                         const PayeeKeys& bill_keys, const PayeeKeys& dismissal_keys,
                                                         const std::string& today);

// The four reads, on one connection; candidates dated window_start or later.
Result<DetectionInputs> load_detection_inputs(db::Connection& conn, const std::string& window_start);

Result<std::vector<RecurringSuggestion>> run_recurring_detection(const db::Database& db,
                                                                 const std::string& window_start,
                                                                 const std::string& today);

// Suggestions from the rows of the last 760 days and any later ones.
Result<std::vector<RecurringSuggestion>> detect_recurring_charges(const db::Database& db);

// Never suggests this payee (by its key) for this account again. An unknown
// account is "Account {id} not found"; dismissing twice keeps the first.
Result<void> dismiss_recurring_suggestion(const db::Database& db, std::int64_t account_id, const std::string& payee);

}  // namespace quillora::services::recurring_detector
