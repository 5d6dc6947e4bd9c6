// The register list, the cleared balance and the payee suggestions. All read
// only, through one reader connection; pending imports never appear.
//
// Filter texts are compared exactly ("DESC", "Cleared" are not recognised
// values and fall back to the defaults); nothing in a filter is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/money.h"
#include "db/value.h"
#include "error/result.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::transactions {

struct TransactionFilter {
  static constexpr const char* kRecordName = "TransactionFilter";
  std::optional<int64_t> account_id;
  std::optional<std::string> date_from;  // compared as text, not validated
  std::optional<std::string> date_to;
  std::optional<std::vector<int64_t>> category_ids;  // empty = no restriction
  std::optional<std::string> status;                 // "cleared" matches reconciled too
  std::optional<std::string> txn_type;               // "deposit", "payment", "transfer"
  std::optional<db::Money> min_amount;                  // on ABS(amount), inclusive
  std::optional<db::Money> max_amount;
  std::optional<std::string> search;                 // blank = none
  std::optional<std::string> sort_by;  // date, status, memo, check, category, amount, payee
  std::optional<std::string> sort_dir;  // exactly "desc" for descending
  std::optional<int64_t> limit;         // none = every row; offset ignored then
  std::optional<int64_t> offset;

  template <class V> void fields(V& v) {
    v.optional("accountId", account_id);
    v.optional("dateFrom", date_from);
    v.optional("dateTo", date_to);
    v.optional("categoryIds", category_ids);
    v.optional("status", status);
    v.optional("txnType", txn_type);
    v.optional("minAmount", min_amount);
    v.optional("maxAmount", max_amount);
    v.optional("search", search);
    v.optional("sortBy", sort_by);
    v.optional("sortDir", sort_dir);
    v.optional("limit", limit);
    v.optional("offset", offset);
  }
};

// A listing read by cursor, for a reader that walks the whole of one filter:
// each call answers the rows that follow `afterId` (the last row it got) in
// the filter's order, or the first rows when it is absent, at most the
// filter's limit of them; the filter's offset is not used. Each call then
// costs its own rows only, where an offset is stepped through row by row, and
// rows that tie on the sort columns never repeat or drop at a page boundary.
// The pages of a cursor are not counted: totalCount is the number of rows the
// answer holds, and the walk ends with an answer short of its limit.
struct TransactionCursor {
  static constexpr const char* kRecordName = "TransactionCursor";
  std::optional<int64_t> after_id;

  template <class V> void fields(V& v) { v.optional("afterId", after_id); }
};

struct TransactionPage {
  static constexpr const char* kRecordName = "TransactionPage";
  std::vector<Transaction> transactions;
  int64_t total_count = 0;  // rows the filter matches (with a limit), else the rows returned

  template <class V> void fields(V& v) {
    v.required("transactions", transactions);
    v.required("totalCount", total_count);
  }
};

struct PayeeSuggestion {
  static constexpr const char* kRecordName = "PayeeSuggestion";
  std::string payee;
  std::optional<int64_t> category_id;  // these four from the payee's latest row
  std::optional<std::string> category_name;
  double last_amount = 0;
  std::optional<std::string> last_memo;
  int64_t use_count = 0;

  template <class V> void fields(V& v) {
    v.required("payee", payee);
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("lastAmount", last_amount);
    v.required("lastMemo", last_memo);
    v.required("useCount", use_count);
  }
};

// Makes user text literal for LIKE ... ESCAPE '\': backslashes doubled
// first, then % and _ escaped.
std::string escape_like(std::string_view text);

struct FilterSql {
  std::string where;   // "WHERE ..." (never empty: pending imports are always excluded)
  db::Params values;   // one per "?" in order
  bool uses_category_join = false;
};
FilterSql build_transaction_filter(const TransactionFilter& filter);

// The rows the filter matches, its limit, offset and any cursor aside.
Result<int64_t> count_matching_transactions(db::Connection& conn, const TransactionFilter& filter);

// With a cursor, the page that follows it (see TransactionCursor); an
// `afterId` that names no transaction is Not found.
Result<TransactionPage> query_transactions(db::Connection& conn, const TransactionFilter& filter,
                                           const std::optional<TransactionCursor>& cursor = std::nullopt);
// query_transactions without the list: each row of the page goes to `row` as
// it is read, in order, and the page's totalCount is returned. The record is
// read into again for the next row: a sink that keeps it moves it. On a failure
// the rows already handed over are not a page; the caller drops them.
Result<int64_t> stream_transactions(db::Connection& conn, const TransactionFilter& filter,
                                    const std::optional<TransactionCursor>& cursor,
                                    const std::function<void(Transaction&&)>& row);
Result<double> query_cleared_balance(db::Connection& conn, int64_t account_id);
// `query` already trimmed, `limit` already settled into 1..50.
Result<std::vector<PayeeSuggestion>> query_payee_suggestions(db::Connection& conn, std::string_view query,
                                                             int64_t limit);

// The commands list_transactions, get_cleared_balance and search_payees,
// through a reader of `db`.
Result<TransactionPage> list_transactions(const db::Database& db, const TransactionFilter& filter,
                                          const std::optional<TransactionCursor>& cursor = std::nullopt);
Result<double> get_cleared_balance(const db::Database& db, int64_t account_id);
// Trims the query and holds the limit within 1..50 (10 when absent). The
// query is what the user typed for a payee: it stays out of the log.
Result<std::vector<PayeeSuggestion>> search_payees(const db::Database& db, const std::string& query,
                                                   std::optional<int64_t> limit);

}  // namespace quillora::services::transactions
