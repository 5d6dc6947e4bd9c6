/*
 * Assembles the SQL text for counted amounts without running it. leaves_sql calls branch once for
 * unsplit rows and once for split legs, and both calls walk the same query, so the two selects
 * agree in column order and parameter numbers. The helpers supply the parts that differ between
 * the branches.
 */
#include "services/reports/report_leaves/report_leaves.h"

#include <cassert>

#include <fmt/format.h>

#include "services/register/transactions/transaction.h"

namespace quillora::services::report_leaves {
namespace {

// The two branches differ in where a leaf's category and amount live.
enum class Branch { kUnsplit, kSplit };

// Any name other than "category_id" yields the amount column. The views point at string literals,
// so they outlive the call.
std::string_view leaf(Branch b, std::string_view column) {
  if (column == "category_id") return b == Branch::kUnsplit ? "t.category_id" : "s.category_id";
  return b == Branch::kUnsplit ? "t.amount" : "s.amount";
}

std::string expression(Branch b, LeafField field) {
  switch (field) {
    case LeafField::kCategoryId: return std::string(leaf(b, "category_id"));
    case LeafField::kAmount: return std::string(leaf(b, "amount"));
    case LeafField::kAbsAmount: return fmt::format("ABS({})", leaf(b, "amount"));
    // The first seven characters of the date: "2024-03-15" gives "2024-03".
    case LeafField::kMonth: return "substr(t.date, 1, 7)";
    case LeafField::kDate: return "t.date";
    case LeafField::kRowId: return "t.id";
    case LeafField::kAccountId: return "t.account_id";
    case LeafField::kAccountName: return "a.name";
    case LeafField::kPayee: return "t.payee";
    case LeafField::kCategoryName: return "c.name";
    case LeafField::kMemo: return "t.memo";
    case LeafField::kCheckNumber: return "t.check_number";
  }
  // Reached only by a value outside the enum; it still fills the column's place, so both selects
  // keep the same width.
  return "NULL";
}

bool selects(const LeafQuery& q, LeafField field) {
  for (const LeafColumn& c : q.columns) {
    if (c.field == field) return true;
  }
  return false;
}

std::string category_condition(const LeafQuery& q, Branch b) {
  const std::string_view column = leaf(b, "category_id");
  // The unary "+" keeps a presence test off idx_transactions_category, which
  // would walk every uncategorized row of the whole history.
  switch (q.category) {
    case LeafCategory::kAny: return {};
    case LeafCategory::kPresent: return fmt::format("\n  AND +{} IS NOT NULL", column);
    case LeafCategory::kAbsent: return fmt::format("\n  AND +{} IS NULL", column);
    case LeafCategory::kInSet: {
      // No list can be written for an empty set, so a false condition makes the branch return no
      // rows.
      if (q.category_set_size == 0) return "\n  AND 0";
      std::string list;
      // With a first parameter of 4 and a size of 3 this writes ?4,?5,?6.
      for (std::size_t i = 0; i < q.category_set_size; ++i) {
        if (i) list += ',';
        list += fmt::format("?{}", q.category_set_first_param + static_cast<int>(i));
      }
      return fmt::format("\n  AND {} IN ({})", column, list);
    }
  }
  return {};
}

std::string branch(const LeafQuery& q, Branch b) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < q.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += expression(b, q.columns[i].field);
    // The union names its columns after the first branch.
    if (b == Branch::kUnsplit && !q.columns[i].as.empty()) fmt::format_to(std::back_inserter(sql), " AS {}", q.columns[i].as);
  }
  // CROSS JOIN keeps the register rows outermost: without statistics the
  // planner could otherwise start from the accounts or the split lines.
  sql += "\nFROM transactions t";
  // Gives one result row per split line, each repeating its parent's columns.
  if (b == Branch::kSplit) sql += "\nCROSS JOIN transaction_splits s ON s.transaction_id = t.id";
  if (!q.investment_accounts) {
    sql += "\nCROSS JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment'";
  }
  // A left join, so that leaves without a category stay in the result with a NULL name.
  if (selects(q, LeafField::kCategoryName)) {
    fmt::format_to(std::back_inserter(sql), "\nLEFT JOIN categories c ON c.id = {}", leaf(b, "category_id"));
  }
  sql += "\nWHERE ";
  if (q.sign == LeafSign::kOutflow) fmt::format_to(std::back_inserter(sql), "{} < 0\n  AND ", leaf(b, "amount"));
  sql += "t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL";
  if (b == Branch::kSplit) sql += "\n  AND s.transfer_transaction_id IS NULL AND s.transfer_account_name IS NULL";
  sql += "\n  AND t.date BETWEEN ?1 AND ?2";
  sql += category_condition(q, b);
  fmt::format_to(std::back_inserter(sql), "\n  AND {}", transactions::kNotPendingClause);
  if (b == Branch::kUnsplit) {
    // Keeps a split parent from counting beside its legs: a row of -100 split into -60 and -40
    // adds up to -100, not -200.
    sql += "\n  AND NOT EXISTS (SELECT 1 FROM transaction_splits sp WHERE sp.transaction_id = t.id)";
  }
  if (q.account_param > 0) fmt::format_to(std::back_inserter(sql), "\n  AND t.account_id = ?{}", q.account_param);
  return sql;
}

}  // namespace

std::string leaves_sql(const LeafQuery& query) {
  // Without the accounts join the alias "a" is undefined, so a.name could not be resolved.
  assert(!(query.investment_accounts && selects(query, LeafField::kAccountName)));
  return branch(query, Branch::kUnsplit) + "\nUNION ALL\n" + branch(query, Branch::kSplit) + "\n";
}

}  // namespace quillora::services::report_leaves
