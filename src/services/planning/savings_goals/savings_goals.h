// Records of the savings goals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/money.h"
#include "db/record.h"
#include "error/result.h"

namespace quillora::services::savings_goals {

// Defines what goes in and out of the savings goal functions: one record for a stored goal, one
// for a new goal and one for a partial change. Each record lists its members in a fields template
// that hands them to a visitor under camelCase keys, so a new member must be added there as well
// as to the struct. The reads take an open connection or the database, while the writes take the
// database and answer with the stored goal, apart from delete.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::savings_goals";

// A goal with its account's balance through today, from which the page shows
// progress (never the current balance, which counts future rows).
struct SavingsGoal {
  static constexpr const char* kRecordName = "SavingsGoal";
  std::int64_t id = 0;
  std::string name;
  std::int64_t account_id = 0;
  std::string account_name;
  double account_balance_through_today = 0;
  double target_amount = 0;
  // Has no value for a goal without a deadline, yet its key is still listed as required below.
  std::optional<std::string> target_date;
  std::string created_at;
  std::string updated_at;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("accountBalanceThroughToday", account_balance_through_today);
    v.required("targetAmount", target_amount);
    v.required("targetDate", target_date);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

struct NewSavingsGoal {
  static constexpr const char* kRecordName = "NewSavingsGoal";
  std::string name;
  std::int64_t account_id = 0;
  // Must be above zero; create_savings_goal refuses the default of 0.
  db::Money target_amount = 0;
  std::optional<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountId", account_id);
    v.required("targetAmount", target_amount);
    v.optional("targetDate", target_date);
  }
};

// The id picks the goal and the other members are the changes. A member without a value leaves its
// column as it is, and a record with no changes at all is refused.
struct UpdateSavingsGoal {
  static constexpr const char* kRecordName = "UpdateSavingsGoal";
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::int64_t> account_id;
  std::optional<db::Money> target_amount;
  // Needs three states where the other members need two: left out keeps the stored date, null
  // clears it, and a value replaces it after the date check.
  db::Tri<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("name", name);
    v.optional("accountId", account_id);
    v.optional("targetAmount", target_amount);
    v.tri("targetDate", target_date, db::Trail::kMayOmit);
  }
};

// Oldest first: by creation time, then id.
Result<std::vector<SavingsGoal>> list_savings_goals(const db::Database& db);
Result<SavingsGoal> create_savings_goal(const db::Database& db, const NewSavingsGoal& input);
// Changes only the fields the record carries; a null targetDate clears it.
Result<SavingsGoal> update_savings_goal(const db::Database& db, const UpdateSavingsGoal& input);
Result<void> delete_savings_goal(const db::Database& db, std::int64_t id);

// Takes an open connection so that create and update can read their result back inside their own
// database call. An id with no goal is a not-found error.
Result<SavingsGoal> get_savings_goal_by_id(db::Connection& conn, std::int64_t id);

}  // namespace quillora::services::savings_goals
