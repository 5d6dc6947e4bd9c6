#include "services/register/transactions/register_query.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "platform/text.h"

namespace quillora::services::transactions {
namespace {

constexpr std::string_view kTransferClause =
    "(t.transfer_transaction_id IS NOT NULL OR t.transfer_account_name IS NOT NULL\n"
    " OR EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id\n"
    " AND (s.transfer_transaction_id IS NOT NULL OR s.transfer_account_name IS NOT NULL)))";

std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (!sort_by) return "t.date";
  const std::string& s = *sort_by;
  if (s == "status") return "t.status";
  if (s == "memo") return "t.memo";
  if (s == "check") return "t.check_number";
  if (s == "category") return "c.name";
  if (s == "amount") return "t.amount";
  if (s == "payee") return "t.payee";
  return "t.date";
}

// The columns of the listing's order, most significant first; the id, last,
// makes it a total order.
std::vector<std::string_view> order_keys(const TransactionFilter& filter) {
  const std::string_view column = sort_column(filter.sort_by);
  if (column == "t.date") return {column, "(t.amount < 0)", "t.id"};
  return {column, "t.id"};
}

bool descending(const TransactionFilter& filter) { return filter.sort_dir && *filter.sort_dir == "desc"; }

// The condition "comes after the row whose order keys are `at`" in the
// listing's order, and its values. NULL sorts first ascending and last
// descending, as the engine orders it; a NULL key is compared by IS NULL,
// since no comparison with NULL is true.
struct AfterClause {
  std::string sql;
  db::Params values;
};
AfterClause after_clause(const std::vector<std::string_view>& keys, const std::vector<db::Value>& at, bool desc) {
  // Built from the last key out: after(k..) = k beyond at[k], or k equal and after(k+1..).
  const std::string_view beyond = desc ? "<" : ">";
  AfterClause out;
  out.sql = fmt::format("{} {} ?", keys.back(), beyond);
  out.values.push_back(at.back());
  for (size_t i = keys.size() - 1; i-- > 0;) {
    const std::string_view k = keys[i];
    db::Params values;
    if (at[i].is_null()) {
      // Ascending, every non-NULL key is beyond a NULL; descending, none is.
      out.sql = desc ? fmt::format("({} IS NULL AND {})", k, out.sql)
                     : fmt::format("({} IS NOT NULL OR ({} IS NULL AND {}))", k, k, out.sql);
    } else {
      out.sql = desc ? fmt::format("({0} < ? OR {0} IS NULL OR ({0} = ? AND {1}))", k, out.sql)
                     : fmt::format("({0} > ? OR ({0} = ? AND {1}))", k, out.sql);
      values = {at[i], at[i]};
    }
    values.insert(values.end(), out.values.begin(), out.values.end());
    out.values = std::move(values);
  }
  // The same bound on the leading key alone lets the engine start its index
  // walk at the cursor rather than test every row before it. Descending, the
  // NULLs that follow would fail it, so there it goes only on the date, which
  // is never NULL.
  if (!at.front().is_null() && (!desc || keys.front() == "t.date")) {
    out.sql = fmt::format("{} {}= ? AND {}", keys.front(), beyond, out.sql);
    out.values.insert(out.values.begin(), at.front());
  }
  return out;
}

// The order keys of the row `id`, read the way the listing reads them.
Result<std::vector<db::Value>> order_keys_of(db::Connection& conn, const std::vector<std::string_view>& keys,
                                             int64_t id) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < keys.size(); ++i) sql += fmt::format("{}{}", i ? ", " : "", keys[i]);
  sql += " FROM transactions t LEFT JOIN categories c ON t.category_id = c.id WHERE t.id = ?";
  auto found = QTRY(conn.query_optional(sql, {id}, [&](const db::Row& r) {
    std::vector<db::Value> out;
    for (size_t i = 0; i < keys.size(); ++i) out.push_back(r.get<db::Value>(static_cast<int>(i)));
    return out;
  }));
  if (!found) return AppError::not_found(fmt::format("Transaction {} not found", id));
  return std::move(*found);
}

// Hands each row of the filter's page to `sink` in the requested order;
// returns how many there were. With a cursor the page starts after its row
// and the offset is not used.
Result<int64_t> fetch_transaction_page(db::Connection& conn, const TransactionFilter& filter, const FilterSql& where,
                                       const std::optional<TransactionCursor>& cursor,
                                       const std::function<void(Transaction&&)>& sink) {
  const std::vector<std::string_view> keys = order_keys(filter);
  const bool desc = descending(filter);
  std::string condition = where.where;
  db::Params params = where.values;
  if (cursor && cursor->after_id) {
    const AfterClause after = after_clause(keys, QTRY(order_keys_of(conn, keys, *cursor->after_id)), desc);
    condition += " AND " + after.sql;
    params.insert(params.end(), after.values.begin(), after.values.end());
  } else if (keys.front() == "t.date") {
    // The engine stops its partial sort at the page's end only when its walk
    // of the account's date index has a range; without one every page sorts
    // every row of the account. A date is text, never NULL, and no text sorts
    // before '', so the range keeps every row (and a listing without a limit
    // shares the pages' statement).
    condition += " AND t.date >= ''";
  }
  std::string sql = fmt::format("SELECT {} FROM transactions t {} {} ORDER BY ", kTransactionColumns,
                                kTransactionJoins, condition);
  for (size_t i = 0; i < keys.size(); ++i) sql += fmt::format("{}{} {}", i ? ", " : "", keys[i], desc ? "DESC" : "ASC");
  // Bound, so every page of one filter shares a statement. No limit is the
  // engine's -1, and an offset counts only beside a limit.
  sql += " LIMIT ? OFFSET ?";
  params.emplace_back(filter.limit.value_or(-1));
  params.emplace_back(filter.limit && !cursor ? filter.offset.value_or(0) : 0);
  db::Statement st = QTRY(conn.prepare(sql));
  // One record read into for every row: a whole register is 100,000 rows, and
  // a record made and moved for each was a third of the walk's own cost.
  const TransactionReader read;
  Transaction t;
  return st.each_row(
      params, [&](const db::Row& r) { return read.fill(r, t), true; }, [&](bool) { sink(std::move(t)); });
}

Result<int64_t> count_transactions(db::Connection& conn, const FilterSql& where) {
  std::string sql = "SELECT COUNT(*) FROM transactions t ";
  if (where.uses_category_join) sql += "LEFT JOIN categories c ON t.category_id = c.id ";
  sql += where.where;
  return conn.query_row(sql, where.values, [](const db::Row& r) { return r.get<int64_t>(0); });
}

}  // namespace

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

FilterSql build_transaction_filter(const TransactionFilter& f) {
  FilterSql out;
  std::vector<std::string> clauses;
  clauses.emplace_back(kNotPendingClause);
  if (f.account_id) {
    clauses.emplace_back("t.account_id = ?");
    out.values.emplace_back(*f.account_id);
  }
  if (f.date_from) {
    clauses.emplace_back("t.date >= ?");
    out.values.emplace_back(*f.date_from);
  }
  if (f.date_to) {
    clauses.emplace_back("t.date <= ?");
    out.values.emplace_back(*f.date_to);
  }
  if (f.status) {
    if (*f.status == "cleared") {
      clauses.emplace_back("t.status IN ('cleared', 'reconciled')");
    } else {
      clauses.emplace_back("t.status = ?");
      out.values.emplace_back(*f.status);
    }
  }
  if (f.txn_type) {
    if (*f.txn_type == "deposit") {
      clauses.emplace_back("t.amount > 0 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL");
    } else if (*f.txn_type == "payment") {
      clauses.emplace_back("t.amount < 0 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL");
    } else if (*f.txn_type == "transfer") {
      clauses.emplace_back(kTransferClause);
    }
  }
  if (f.min_amount) {
    clauses.emplace_back("ABS(t.amount) >= ?");
    out.values.emplace_back(*f.min_amount);
  }
  if (f.max_amount) {
    clauses.emplace_back("ABS(t.amount) <= ?");
    out.values.emplace_back(*f.max_amount);
  }
  if (f.category_ids && !f.category_ids->empty()) {
    std::string clause = "t.category_id IN (";
    for (size_t i = 0; i < f.category_ids->size(); ++i) {
      clause += i == 0 ? "?" : ",?";
      out.values.emplace_back((*f.category_ids)[i]);
    }
    clause += ")";
    clauses.push_back(std::move(clause));
    out.uses_category_join = true;
  }
  if (f.search) {
    const std::string_view trimmed = platform::trim_white_space(*f.search);
    if (!trimmed.empty()) {
      clauses.emplace_back(
          "(t.payee LIKE ? ESCAPE '\\' OR t.memo LIKE ? ESCAPE '\\' OR c.name LIKE ? ESCAPE '\\' OR "
          "t.check_number LIKE ? ESCAPE '\\')");
      const std::string pattern = "%" + escape_like(trimmed) + "%";
      for (int i = 0; i < 4; ++i) out.values.emplace_back(pattern);
      out.uses_category_join = true;
    }
  }
  out.where = "WHERE ";
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i) out.where += " AND ";
    out.where += clauses[i];
  }
  return out;
}

Result<TransactionPage> query_transactions(db::Connection& conn, const TransactionFilter& filter,
                                           const std::optional<TransactionCursor>& cursor) {
  TransactionPage page;
  page.total_count = QTRY(stream_transactions(conn, filter, cursor,
                                              [&](Transaction&& t) { page.transactions.push_back(std::move(t)); }));
  return page;
}

Result<int64_t> stream_transactions(db::Connection& conn, const TransactionFilter& filter,
                                    const std::optional<TransactionCursor>& cursor,
                                    const std::function<void(Transaction&&)>& row) {
  const FilterSql where = build_transaction_filter(filter);
  const int64_t rows = QTRY(fetch_transaction_page(conn, filter, where, cursor, row));
  if (!filter.limit || cursor) return rows;
  // A page that ends short of its limit shows where the matches end, so the
  // count is only run when rows may follow (or an empty page may lie beyond
  // the end). The engine reads a negative offset as none.
  const int64_t limit = *filter.limit;
  const int64_t offset = std::max<int64_t>(0, filter.offset.value_or(0));
  if (limit > 0 && rows < limit && (rows > 0 || offset == 0)) return offset + rows;
  return count_transactions(conn, where);
}

Result<int64_t> count_matching_transactions(db::Connection& conn, const TransactionFilter& filter) {
  return count_transactions(conn, build_transaction_filter(filter));
}

Result<double> query_cleared_balance(db::Connection& conn, int64_t account_id) {
  return conn.query_row(
      "SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE account_id = ?1 "
      "AND status IN ('cleared', 'reconciled')",
      {account_id}, [](const db::Row& r) { return r.get<double>(0); });
}

Result<std::vector<PayeeSuggestion>> query_payee_suggestions(db::Connection& conn, std::string_view query,
                                                             int64_t limit) {
  // Each payee's uses and latest date come from idx_transactions_register_payee
  // in one pass, without ranking every row; only the payees shown have their
  // latest row (by date, then id) read, one index seek each. Payees that tie on
  // uses and date come in payee order, as they came from the ranking over
  // payee partitions.
  constexpr std::string_view kHead =
      "WITH per_payee AS ( "
      "SELECT payee, COUNT(*) AS uses, MAX(date) AS last_date "
      "FROM transactions ";
  constexpr std::string_view kNotPending =
      "NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)";
  constexpr std::string_view kTail =
      "GROUP BY payee "
      "ORDER BY uses DESC, last_date DESC, payee "
      "LIMIT ?1 ) "
      "SELECT p.payee, t.category_id, c.name AS category_name, t.amount AS last_amount, t.memo AS last_memo, "
      "p.uses AS use_count "
      "FROM per_payee p "
      "JOIN transactions t ON t.id = ( "
      "SELECT l.id FROM transactions l "
      "WHERE l.payee = p.payee "
      "AND NOT (l.source = 'imported' AND l.status = 'uncleared' AND l.bank_transaction_id IS NOT NULL) "
      "ORDER BY l.date DESC, l.id DESC LIMIT 1 ) "
      "LEFT JOIN categories c ON t.category_id = c.id "
      "ORDER BY p.uses DESC, p.last_date DESC, p.payee";
  db::Params params{limit};
  std::string sql(kHead);
  if (query.empty()) {
    sql += fmt::format("WHERE {} ", kNotPending);
  } else {
    sql += fmt::format("WHERE payee LIKE ?2 ESCAPE '\\' AND {} ", kNotPending);
    params.emplace_back("%" + escape_like(query) + "%");
  }
  sql += kTail;
  return conn.query_map(sql, params, db::RecordReader<PayeeSuggestion>());
}

Result<TransactionPage> list_transactions(const db::Database& db, const TransactionFilter& filter,
                                          const std::optional<TransactionCursor>& cursor) {
  logging::Span span("query_transactions");
  return db::with_conn(db, [&](db::Connection& conn) { return query_transactions(conn, filter, cursor); });
}

Result<double> get_cleared_balance(const db::Database& db, int64_t account_id) {
  logging::Span span("query_cleared_balance");
  return db::with_conn(db, [&](db::Connection& conn) { return query_cleared_balance(conn, account_id); });
}

Result<std::vector<PayeeSuggestion>> search_payees(const db::Database& db, const std::string& query,
                                                   std::optional<int64_t> limit) {
  const std::string trimmed(platform::trim_white_space(query));
  const int64_t settled = std::clamp<int64_t>(limit.value_or(10), 1, 50);
  return db::with_conn(db, [&](db::Connection& conn) { return query_payee_suggestions(conn, trimmed, settled); });
}

}  // namespace quillora::services::transactions
