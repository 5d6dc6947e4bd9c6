// Reviewing downloaded rows against the register. Only the count of rows
// waiting in review is read so far (the sidebar's review dots); matching
// itself comes later, and its result record is here already.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::matching {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::matching";

struct PendingImportCount {
  static constexpr const char* kRecordName = "PendingImportCount";
  std::int64_t account_id = 0;
  std::int64_t count = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("count", count);
  }
};

struct AutoMatchSummary {
  static constexpr const char* kRecordName = "AutoMatchSummary";
  std::int64_t matched = 0;
  std::int64_t added_new = 0;
  std::int64_t left_for_review = 0;
  template <class V> void fields(V& v) {
    v.required("matched", matched);
    v.required("addedNew", added_new);
    v.required("leftForReview", left_for_review);
  }
};

// The command list_pending_import_counts: one entry per account with pending
// imports, by account id; accounts without any are absent.
Result<std::vector<PendingImportCount>> list_pending_import_counts(const db::Database& db);

}  // namespace quillora::services::matching
