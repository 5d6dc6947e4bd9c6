// Lists of register rows for the dashboard, the search box and the
// drill-down behind the spending reports, all as ReportTransaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
class LazyDatabase;
}  // namespace quillora::db

namespace quillora::services::reports {

// One register row (or, in the drill-down, one split leg shown with its
// parent's id, date, payee, memo and check number).
struct ReportTransaction {
  static constexpr const char* kRecordName = "ReportTransaction";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string account_name;
  std::string date;
  std::string payee;
  std::optional<std::string> category_name;
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> check_number;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("date", date);
    v.required("payee", payee);
    v.required("categoryName", category_name);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("checkNumber", check_number);
  }
};

// Rows the lists return at most.
inline constexpr std::int64_t kMaxRecentTransactions = 100;
inline constexpr std::int64_t kDefaultSearchLimit = 200;
inline constexpr std::int64_t kMaxSearchLimit = 1000;
// Levels below a category the drill-down follows at most.
inline constexpr int kMaxDescendantLevels = 10;

// Rows of non-investment accounts dated `today` or earlier, newest first
// (highest id first within a date); `limit` is clamped to 1..100.
Result<std::vector<ReportTransaction>> query_recent_transactions(db::Connection& conn, std::int64_t limit,
                                                                 const std::string& today);
// Rows of every account whose payee, memo, own category name or check
// number matches the LIKE `pattern` (escape "\"), newest first, at most `limit`.
Result<std::vector<ReportTransaction>> query_global_search(db::Connection& conn, const std::string& pattern,
                                                           std::int64_t limit);
// The outflow leaves of a category (with its descendants, up to ten levels)
// or, without a category, of no category; newest first.
Result<std::vector<ReportTransaction>> query_transactions_by_category(db::Connection& conn,
                                                                      std::optional<std::int64_t> category_id,
                                                                      bool include_descendants,
                                                                      const std::string& date_from,
                                                                      const std::string& date_to,
                                                                      std::optional<std::int64_t> account_id);

// The commands.
Result<std::vector<ReportTransaction>> recent_transactions(const db::Database& db, std::int64_t limit);
// A query blank after trimming answers [] without the ledger. The limit:
// absent or negative 200, above 1000 1000, 0 answers [].
Result<std::vector<ReportTransaction>> global_search(db::LazyDatabase ledger, const std::string& query,
                                                     std::optional<std::int64_t> limit);
Result<std::vector<ReportTransaction>> list_transactions_by_category(const db::Database& db,
                                                                     std::optional<std::int64_t> category_id,
                                                                     bool include_descendants,
                                                                     const std::string& date_from,
                                                                     const std::string& date_to,
                                                                     std::optional<std::int64_t> account_id);

}  // namespace quillora::services::reports
