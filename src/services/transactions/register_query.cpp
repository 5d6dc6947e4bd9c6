/*
 * Reads register pages, match counts, cleared balances and payee suggestions from the ledger. A
 * filter is turned once into a WHERE text with its bound values, and the page query and the count
 * both use that pair, so they agree on what matches. Placeholders are positional there, so a
 * clause must append its values in the order of its question marks. The functions taking a
 * Database obtain a connection and hand it to the ones that do the querying.
 */
#include "services/transactions/register_query.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "platform/text.h"

namespace quillora::services::transactions {
namespace {

// A row counts as a transfer through a linked row, through a stored account name alone, or through
// a split line having either. The outer parentheses keep the ORs together once the clause is
// joined to others with AND.
constexpr std::string_view kTransferClause =
    "(t.transfer_transaction_id IS NOT NULL OR t.transfer_account_name IS NOT NULL\n"
    " OR EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id\n"
    " AND (s.transfer_transaction_id IS NOT NULL OR s.transfer_account_name IS NOT NULL)))";

// A column name cannot be bound as a parameter, so the result is pasted into the SQL. The
// requested text is only compared, never returned, and an unknown name falls back to the date.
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

// Hands each row of the filter's page to `sink` in the requested order;
// returns how many there were.
Result<int64_t> fetch_transaction_page(db::Connection& conn, const TransactionFilter& filter, const FilterSql& where,
                                       const std::function<void(Transaction&&)>& sink) {
  const std::string_view column = sort_column(filter.sort_by);
  // Only the exact text "desc" sorts downwards; anything else, including none, sorts upwards.
  const std::string_view dir = (filter.sort_dir && *filter.sort_dir == "desc") ? "DESC" : "ASC";
  std::string sql = fmt::format("SELECT {} FROM transactions t {} {} ORDER BY {} {}", kTransactionColumns,
                                kTransactionJoins, where.where, column, dir);
  // The comparison yields 0 for money in and 1 for money out, so within one day an ascending list
  // shows deposits before payments, and a descending list the reverse.
  if (column == "t.date") sql += fmt::format(", (t.amount < 0) {}", dir);
  // The id settles remaining ties. Without it rows equal in the sort column could change places
  // between two page queries, and so be repeated or skipped.
  sql += fmt::format(", t.id {}", dir);
  // Bound, so every page of one filter shares a statement. No limit is the
  // engine's -1, and an offset counts only beside a limit.
  sql += " LIMIT ? OFFSET ?";
  // The filter's values go first because the LIMIT and OFFSET placeholders stand last in the text.
  db::Params params = where.values;
  params.emplace_back(filter.limit.value_or(-1));
  params.emplace_back(filter.limit ? filter.offset.value_or(0) : 0);
  db::Statement st = QTRY(conn.prepare(sql));
  return st.each_row(params, TransactionReader(), sink);
}

// The search clause names c.name, which resolves only with this join; other filters are counted
// without it.
Result<int64_t> count_transactions(db::Connection& conn, const FilterSql& where) {
  std::string sql = "SELECT COUNT(*) FROM transactions t ";
  if (where.uses_category_join) sql += "LEFT JOIN categories c ON t.category_id = c.id ";
  sql += where.where;
  return conn.query_row(sql, where.values, [](const db::Row& r) { return r.get<int64_t>(0); });
}

}  // namespace

// Makes LIKE wildcards literal: "50%_a" becomes "50\%\_a". The backslash is escaped too, as it is
// the escape character itself. The result is right only in a LIKE that declares ESCAPE '\'.
std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

// Each filter field that is set adds one clause, and the clauses are joined with AND. The
// not-pending clause is added unconditionally, so the text after WHERE is never empty.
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
    // Asking for "cleared" must find reconciled rows as well, since map_transaction_row presents
    // those as cleared.
    if (*f.status == "cleared") {
      clauses.emplace_back("t.status IN ('cleared', 'reconciled')");
    } else {
      clauses.emplace_back("t.status = ?");
      out.values.emplace_back(*f.status);
    }
  }
  // Deposits and payments leave out rows that are themselves one side of a transfer. A positive
  // split row with a transfer leg still matches both "deposit" and "transfer", a zero amount
  // matches neither sign, and an unknown type adds no condition.
  if (f.txn_type) {
    if (*f.txn_type == "deposit") {
      clauses.emplace_back("t.amount > 0 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL");
    } else if (*f.txn_type == "payment") {
      clauses.emplace_back("t.amount < 0 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL");
    } else if (*f.txn_type == "transfer") {
      clauses.emplace_back(kTransferClause);
    }
  }
  // Both bounds apply to the size of the amount, so a minimum of 50 finds 80 as well as -80.
  if (f.min_amount) {
    clauses.emplace_back("ABS(t.amount) >= ?");
    out.values.emplace_back(*f.min_amount);
  }
  if (f.max_amount) {
    clauses.emplace_back("ABS(t.amount) <= ?");
    out.values.emplace_back(*f.max_amount);
  }
  // An empty list means no category filter, not "match nothing".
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
  // Text that is blank after trimming adds no condition. Otherwise one pattern is bound four
  // times, once for each column searched.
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

// total_count covers the matches on all pages, so it can exceed the number of transactions
// collected here.
Result<TransactionPage> query_transactions(db::Connection& conn, const TransactionFilter& filter) {
  TransactionPage page;
  page.total_count = QTRY(
      stream_transactions(conn, filter, [&](Transaction&& t) { page.transactions.push_back(std::move(t)); }));
  return page;
}

Result<int64_t> stream_transactions(db::Connection& conn, const TransactionFilter& filter,
                                    const std::function<void(Transaction&&)>& row) {
  const FilterSql where = build_transaction_filter(filter);
  const int64_t rows = QTRY(fetch_transaction_page(conn, filter, where, row));
  if (!filter.limit) return rows;
  // A page that ends short of its limit shows where the matches end, so the
  // count is only run when rows may follow (or an empty page may lie beyond
  // the end). The engine reads a negative offset as none.
  const int64_t limit = *filter.limit;
  const int64_t offset = std::max<int64_t>(0, filter.offset.value_or(0));
  // With limit 50 and offset 100, a page of 20 rows proves a total of 120. A full page of 50
  // proves nothing about what follows, so it is counted.
  if (limit > 0 && rows < limit && (rows > 0 || offset == 0)) return offset + rows;
  return count_transactions(conn, where);
}

// Needs no test for pending imports, because those are 'uncleared' and the status condition drops
// them. COALESCE turns the NULL sum of an account without such rows into 0.
Result<double> query_cleared_balance(db::Connection& conn, int64_t account_id) {
  return conn.query_row(
      "SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE account_id = ?1 "
      "AND status IN ('cleared', 'reconciled')",
      {account_id}, [](const db::Row& r) { return r.get<double>(0); });
}

// Gives one row per payee: rn = 1 picks its latest use, which supplies category, amount and memo,
// while uses counts all its rows that are not pending. The search runs before the window functions
// but tests only the payee, so it drops whole payees and leaves the counts intact.
Result<std::vector<PayeeSuggestion>> query_payee_suggestions(db::Connection& conn, std::string_view query,
                                                             int64_t limit) {
  constexpr std::string_view kHead =
      "WITH per_payee AS ( "
      "SELECT id, payee, date, category_id, amount, memo, "
      "COUNT(*) OVER (PARTITION BY payee) AS uses, "
      "ROW_NUMBER() OVER ( PARTITION BY payee ORDER BY date DESC, id DESC ) AS rn "
      "FROM transactions ";
  constexpr std::string_view kNotPending =
      "NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)";
  constexpr std::string_view kTail =
      ") "
      "SELECT p.payee, p.category_id, c.name AS category_name, p.amount AS last_amount, p.memo AS last_memo, "
      "p.uses AS use_count "
      "FROM per_payee p "
      "LEFT JOIN categories c ON p.category_id = c.id "
      "WHERE p.rn = 1 "
      "ORDER BY p.uses DESC, p.date DESC "
      "LIMIT ?1";
  // The limit is ?1 in both forms of the query, so the search pattern can be added as ?2 only when
  // there is one.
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

Result<TransactionPage> list_transactions(const db::Database& db, const TransactionFilter& filter) {
  logging::Span span("query_transactions");
  return db::with_conn(db, [&](db::Connection& conn) { return query_transactions(conn, filter); });
}

Result<double> get_cleared_balance(const db::Database& db, int64_t account_id) {
  logging::Span span("query_cleared_balance");
  return db::with_conn(db, [&](db::Connection& conn) { return query_cleared_balance(conn, account_id); });
}

Result<std::vector<PayeeSuggestion>> search_payees(const db::Database& db, const std::string& query,
                                                   std::optional<int64_t> limit) {
  const std::string trimmed(platform::trim_white_space(query));
  // No limit gives 10, zero or less gives 1, and 500 gives 50. The lower bound matters because the
  // engine takes -1 as no limit.
  const int64_t settled = std::clamp<int64_t>(limit.value_or(10), 1, 50);
  return db::with_conn(db, [&](db::Connection& conn) { return query_payee_suggestions(conn, trimmed, settled); });
}

}  // namespace quillora::services::transactions
