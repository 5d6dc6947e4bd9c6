/*
 * Lists individual entries for three views: the latest transactions, those matching a search text,
 * and the outflows behind a category's spending. The three statements deliver the same nine
 * columns in the same order, so one reader maps them all, and each sorts by date and then id,
 * newest first. The command functions settle their inputs (today's date, the search limit and
 * pattern, or the date bounds) before running a query function on a connection. The category view
 * can first walk the category table to collect descendants.
 */
#include "services/reports/reports/transaction_lists.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/lazy_database.h"
#include "logging/log.h"
#include "platform/text.h"
#include "platform/calendar.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/report_dates.h"
#include "services/register/transactions/register_query.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::reports {
namespace {

// Any statement built on this must use the aliases t, a and c for transactions, accounts and
// categories. The closing newline lets FROM follow directly.
constexpr std::string_view kRowColumns =
    "SELECT t.id, t.account_id, a.name AS account_name, t.date, t.payee,\n"
    "       c.name AS category_name, t.memo, t.amount, t.check_number\n";

// Reads by position. Category name, memo and check number may be null; the other columns are read
// as plain values.
ReportTransaction read_row(const db::Row& r) {
  return ReportTransaction{r.get<int64_t>(0),
                           r.get<int64_t>(1),
                           r.get<std::string>(2),
                           r.get<std::string>(3),
                           r.get<std::string>(4),
                           r.get<std::optional<std::string>>(5),
                           r.get<std::optional<std::string>>(6),
                           r.get<double>(7),
                           r.get<std::optional<std::string>>(8)};
}

// The category and its descendants, level by level; an id may repeat.
Result<std::vector<int64_t>> category_set(db::Connection& conn, int64_t category_id, bool include_descendants) {
  // With 4 under 1 and 7 under 4, starting from 1 the frontier goes {1}, {4}, {7} and then empty,
  // giving {1, 4, 7}. The level limit also ends the walk when parent links form a cycle, in which
  // case ids repeat; repeats do no harm in a membership test.
  std::vector<int64_t> set{category_id};
  if (!include_descendants) return set;
  std::vector<int64_t> frontier{category_id};
  for (int level = 0; level < kMaxDescendantLevels && !frontier.empty(); ++level) {
    // The loop condition guarantees a non-empty frontier here, so the list holds at least one
    // placeholder. Three ids give (?,?,?), bound in the same order.
    std::string sql = "SELECT id FROM categories WHERE parent_id IN (";
    db::Params params;
    for (size_t i = 0; i < frontier.size(); ++i) {
      sql += i ? ",?" : "?";
      params.emplace_back(frontier[i]);
    }
    sql += ")";
    // The children replace the frontier, so the next pass looks only one level further down. A
    // category without children yields an empty frontier and ends the loop.
    frontier = QTRY(conn.query_map(sql, params, [](const db::Row& r) { return r.get<int64_t>(0); }));
    set.insert(set.end(), frontier.begin(), frontier.end());
  }
  return set;
}

}  // namespace

Result<std::vector<ReportTransaction>> query_recent_transactions(db::Connection& conn, std::int64_t limit,
                                                                 const std::string& today) {
  // Entries dated after today are left out, as are investment accounts, which the join condition
  // removes. The limit is ?1 although it stands last in the text, so it must be bound first.
  const std::string sql = fmt::format(
      "{}FROM transactions t\n"
      "JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment'\n"
      "LEFT JOIN categories c ON c.id = t.category_id\n"
      "WHERE {} AND t.date <= ?2\n"
      "ORDER BY t.date DESC, t.id DESC\n"
      "LIMIT ?1",
      kRowColumns, transactions::kNotPendingClause);
  // A limit of 0 or -5 becomes 1. Without the lower bound a negative value would reach SQLite,
  // which reads a negative LIMIT as no limit.
  return conn.query_map(sql, {std::clamp<int64_t>(limit, 1, kMaxRecentTransactions), today}, read_row);
}

// Takes the pattern and limit as given: the caller must already have added the wildcards, escaped
// the text and bounded the limit. Unlike the recent list, this one includes investment accounts.
Result<std::vector<ReportTransaction>> query_global_search(db::Connection& conn, const std::string& pattern,
                                                           std::int64_t limit) {
  // The doubled backslash is a single one in the SQL. A null memo, category name or check number
  // makes its own LIKE null, which does not stop another column from matching. The parentheses
  // keep the pending test applied to all four alternatives.
  const std::string sql = fmt::format(
      "{}FROM transactions t\n"
      "JOIN accounts a ON a.id = t.account_id\n"
      "LEFT JOIN categories c ON c.id = t.category_id\n"
      "WHERE (t.payee LIKE ?1 ESCAPE '\\' OR t.memo LIKE ?1 ESCAPE '\\' OR c.name LIKE ?1 ESCAPE '\\'\n"
      "       OR t.check_number LIKE ?1 ESCAPE '\\')\n"
      "  AND {}\n"
      "ORDER BY t.date DESC, t.id DESC\n"
      "LIMIT ?2",
      kRowColumns, transactions::kNotPendingClause);
  return conn.query_map(sql, {pattern, limit}, read_row);
}

Result<std::vector<ReportTransaction>> query_transactions_by_category(db::Connection& conn,
                                                                      std::optional<std::int64_t> category_id,
                                                                      bool include_descendants,
                                                                      const std::string& date_from,
                                                                      const std::string& date_to,
                                                                      std::optional<std::int64_t> account_id) {
  using report_leaves::LeafField;
  report_leaves::LeafQuery q;
  // The outer SELECT * passes these columns on unchanged, so their order must be the one read_row
  // expects. The aliases txn_date and txn_id are also used by the outer ORDER BY.
  q.columns = {{LeafField::kRowId, "txn_id"},       {LeafField::kAccountId, "account_id"},
               {LeafField::kAccountName, "account_name"}, {LeafField::kDate, "txn_date"},
               {LeafField::kPayee, "payee"},         {LeafField::kCategoryName, "category_name"},
               {LeafField::kMemo, "memo"},           {LeafField::kAmount, "shown_amt"},
               {LeafField::kCheckNumber, "check_number"}};
  q.sign = report_leaves::LeafSign::kOutflow;
  db::Params params{date_from, date_to};
  if (account_id) {
    q.account_param = 3;
    params.emplace_back(*account_id);
  }
  // Without a category the list shows the leaves that have none, and include_descendants has no
  // effect.
  if (category_id) {
    const std::vector<int64_t> set = QTRY(category_set(conn, *category_id, include_descendants));
    q.category = report_leaves::LeafCategory::kInSet;
    // The set begins after whatever is already bound: at 3 with the dates alone, at 4 with an
    // account as well. This must be computed before the ids are appended; an account and three ids
    // then use parameters 4 to 6.
    q.category_set_first_param = static_cast<int>(params.size()) + 1;
    q.category_set_size = set.size();
    params.insert(params.end(), set.begin(), set.end());
  } else {
    q.category = report_leaves::LeafCategory::kAbsent;
  }
  const std::string sql = "SELECT * FROM (\n" + report_leaves::leaves_sql(q) + ")\nORDER BY txn_date DESC, txn_id DESC";
  return conn.query_map(sql, params, read_row);
}

Result<std::vector<ReportTransaction>> recent_transactions(const db::Database& db, std::int64_t limit) {
  const std::string today = platform::local_today();
  return db::with_conn(db, [&](db::Connection& conn) { return query_recent_transactions(conn, limit, today); });
}

// A missing or negative limit becomes kDefaultSearchLimit and a large one is cut to
// kMaxSearchLimit. Zero is kept, so the query then returns no rows.
Result<std::vector<ReportTransaction>> global_search(db::LazyDatabase ledger, const std::string& query,
                                                     std::optional<std::int64_t> limit) {
  const std::string_view trimmed = platform::trim_white_space(query);
  // The search text stays out of the log; its length is enough to tell calls apart.
  const int64_t settled = !limit || *limit < 0 ? kDefaultSearchLimit : std::min(*limit, kMaxSearchLimit);
  logging::info(kLogTarget, "Searching the register limit={} query_len={}", settled, trimmed.size());
  // An empty text would become the pattern %%, which matches every non-null value. Returning here
  // also means a blank search never uses the ledger.
  if (trimmed.empty()) return std::vector<ReportTransaction>{};
  // Escaping comes before the outer wildcards are added, so that those two keep their meaning
  // while a percent sign typed by the user is matched literally. The escape character has to be
  // the backslash named in the statement's ESCAPE clauses.
  const std::string pattern = "%" + transactions::escape_like(trimmed) + "%";
  return ledger.use([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return query_global_search(conn, pattern, settled); });
  });
}

Result<std::vector<ReportTransaction>> list_transactions_by_category(const db::Database& db,
                                                                     std::optional<std::int64_t> category_id,
                                                                     bool include_descendants,
                                                                     const std::string& date_from,
                                                                     const std::string& date_to,
                                                                     std::optional<std::int64_t> account_id) {
  // The range is compared as text, so malformed bounds must be stopped before the query runs.
  QTRY(check_date_bounds(date_from, date_to));
  return db::with_conn(db, [&](db::Connection& conn) {
    return query_transactions_by_category(conn, category_id, include_descendants, date_from, date_to, account_id);
  });
}

}  // namespace quillora::services::reports
