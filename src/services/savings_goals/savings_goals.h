// Records of the savings goals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/record.h"

namespace quillora::services::savings_goals {

// A goal can be created without targetDate; the other three fields are required.
struct NewSavingsGoal {
  static constexpr const char* kRecordName = "NewSavingsGoal";
  std::string name;
  std::int64_t account_id = 0;
  double target_amount = 0;
  std::optional<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountId", account_id);
    v.required("targetAmount", target_amount);
    v.optional("targetDate", target_date);
  }
};

// A partial change: only id is required, so a caller can send just the fields that differ.
struct UpdateSavingsGoal {
  static constexpr const char* kRecordName = "UpdateSavingsGoal";
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::int64_t> account_id;
  std::optional<double> target_amount;
  // A db::Tri where the other fields are std::optional: a goal may have no date at all, so leaving
  // the date alone and clearing it are different requests.
  db::Tri<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("name", name);
    v.optional("accountId", account_id);
    v.optional("targetAmount", target_amount);
    v.tri("targetDate", target_date, db::Trail::kMayOmit);
  }
};

}  // namespace quillora::services::savings_goals
