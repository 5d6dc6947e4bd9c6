// The report leaves rule: which register amounts the reports and the budget
// actuals count, written once as SQL for every statement that counts money.
//
// A leaf is one counted amount with a category:
//  (1) an unsplit register row: its own category and amount, date, account;
//  (2) a split leg: the leg's category and amount, with the date, account,
//      source, status, payee, memo and check number of its parent row. A
//      parent that has split rows never counts with its own category or
//      amount (the test is on the presence of split rows, not has_splits).
// Never counted:
//  (3) transfers: a row with transfer_transaction_id or transfer_account_name
//      set drops itself and all of its legs; a leg with either drops itself;
//  (4) pending imports, judged on the parent (kNotPendingClause);
//  (5) rows dated outside ?1..?2, compared as text, both ends included;
//  (6) rows of investment accounts, unless `investment_accounts` is set
//      (the tax report alone counts them; it then has no accounts join).
//
// leaves_sql writes the two branches joined by UNION ALL (no duplicate
// removal), meant for a common table expression:
//
//   LeafQuery q;
//   q.columns = {{LeafField::kMonth, "period"}, {LeafField::kCategoryId, "cid"},
//                {LeafField::kAmount, "amt"}};
//   const std::string sql = "WITH combined AS (\n" + leaves_sql(q) +
//                           ")\nSELECT period, cid, SUM(amt) AS total FROM combined GROUP BY period, cid";
//   conn.query_map(sql, {date_from, date_to}, ...);
//
// ?1 is always the first day and ?2 the last day of the range; the caller
// numbers every other parameter it asks for (the account, a category set)
// and binds exactly the parameters the text holds. Outer queries may use
// further numbers of their own.
//
// Plans. The program never runs ANALYZE, so the text itself fixes the join
// order: each branch starts from the register rows ("transactions t") and
// reaches the accounts by their key and a row's split lines through
// idx_splits_transaction. Over a range the rows are searched on
// idx_transactions_date, or on idx_transactions_account_date with the
// account filter; a category set may draw the search onto the category
// indexes. No statement written here is planned through
// idx_transactions_transfer_link or scans the register whole; the leaves
// plan test holds every statement built on this to that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::report_leaves {

// What a selected column reads. For a split leg the category and amount are
// the leg's, everything else is its parent row's.
enum class LeafField {
  kCategoryId,    // the leaf's category id (NULL when none)
  kAmount,        // the leaf's signed amount (outflows negative)
  kAbsAmount,     // its magnitude
  kMonth,         // "%Y-%m" of the row's date
  kDate,          // the row's date
  kRowId,         // the register row's id (a leg gives its parent's)
  kAccountId,     // the register row's account
  kAccountName,   // that account's name (needs the accounts join)
  kPayee,         // the register row's payee
  kCategoryName,  // the leaf category's name, NULL when it has none or names no row
  kMemo,          // the register row's memo (a leg's own memo is not shown)
  kCheckNumber,   // the register row's check number
};

struct LeafColumn {
  LeafField field;
  // The column's name in the first branch (the union takes its names from
  // there); empty keeps the expression's own.
  std::string_view as;
};

enum class LeafSign {
  kAny,
  kOutflow,  // only leaves below 0, tested first in each branch
};

enum class LeafCategory {
  kAny,
  kPresent,  // the leaf has a category id
  kAbsent,   // the leaf has none
  kInSet,    // the leaf's category id is one of `category_set_size` numbered parameters
};

struct LeafQuery {
  std::vector<LeafColumn> columns;
  LeafSign sign = LeafSign::kAny;
  LeafCategory category = LeafCategory::kAny;
  // kInSet: the set's ids are bound as ?first .. ?(first + size - 1); both
  // branches test the same parameters. A set of size 0 matches nothing.
  int category_set_first_param = 0;
  std::size_t category_set_size = 0;
  // Above 0: only rows (and legs of rows) of the account bound as ?N.
  int account_param = 0;
  // Counts investment accounts too and drops the accounts join, so
  // kAccountName cannot be selected.
  bool investment_accounts = false;
};

// The two branches of the leaves, joined by UNION ALL. Never fails; asking
// for kAccountName with investment_accounts set is a programming error.
std::string leaves_sql(const LeafQuery& query);

}  // namespace quillora::services::report_leaves
