/*
 * Turns a partial edit into one UPDATE that names only the given fields, and tells whether an
 * account's type is locked. apply_update checks the input while it gathers clauses and values in a
 * SetList, then runs the statement with the id bound last. A type change passes through the same
 * lock check that get_account_type_lock offers to callers. Check and write share one transaction,
 * so no other writer can add history between them.
 */
#include "services/register/accounts/account_update.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "db/access.h"
#include "platform/text.h"
#include "services/register/accounts/account_create.h"

namespace quillora::services::accounts {
namespace {

// A row is left out only when all three conditions hold: an imported row that has been cleared
// already counts as history. The balance calculation uses the same condition to choose the rows it
// sums.
constexpr std::string_view kHasRegisterHistory = R"sql(
SELECT EXISTS(SELECT 1 FROM transactions WHERE account_id = ?1
  AND NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL))
)sql";
constexpr std::string_view kHasHoldings = "SELECT EXISTS(SELECT 1 FROM holdings WHERE account_id = ?1)";
constexpr std::string_view kHasLoanTerms = "SELECT EXISTS(SELECT 1 FROM loan_terms WHERE account_id = ?1)";

// `sql` must be a SELECT EXISTS with the id as its one parameter. Such a query yields one row even
// for an unknown id, so there is no empty result to handle.
Result<bool> exists(db::Connection& conn, std::string_view sql, int64_t id) {
  return conn.query_row(sql, {id}, [](const db::Row& r) { return r.get<bool>(0); });
}

// The SET list of one update: clause texts are constants, values are bound.
struct SetList {
  // These are views, not copies, so each text must outlive the list; the callers here pass string
  // literals.
  std::vector<std::string_view> clauses;
  // The placeholders are plain question marks bound by position, so the values must stand in the
  // same order as the clauses.
  db::Params params;
  SetList() { params.reserve(9); }  // eight fields and the id: never reallocates
  void add(std::string_view clause, db::Value value) {
    clauses.push_back(clause);
    params.push_back(std::move(value));
  }
};

// The caller must have checked that account_type is present, as it is dereferenced at once.
Result<void> collect_type_change(db::Connection& conn, const UpdateAccount& input, SetList& set) {
  const std::string& type = *input.account_type;
  QTRY(validate_account_type(type));
  auto stored = QTRY(conn.query_optional("SELECT account_type FROM accounts WHERE id = ?1", {input.id},
                                         [](const db::Row& r) { return r.get<std::string>(0); }));
  if (!stored) return AppError::not_found(fmt::format("Account {} not found", input.id));
  // Sending back the stored type is no change, so an edit that repeats it still works on a locked
  // account.
  if (*stored != type) {
    auto reason = QTRY(account_type_lock_reason(conn, input.id));
    if (reason) return AppError::validation(std::move(*reason));
  }
  // The clause is added even for an unchanged type; otherwise an edit holding nothing else would
  // end in "No fields to update".
  set.add("account_type = ?", type);
  return {};
}

Result<void> apply_update(db::Connection& conn, const UpdateAccount& input) {
  SetList set;
  if (input.name) {
    std::string name(platform::trim_white_space(*input.name));
    if (name.empty()) return AppError::validation("Account name cannot be empty");
    set.add("name = ?", std::move(name));
  }
  if (input.account_type) QTRY(collect_type_change(conn, input, set));
  if (input.institution) {
    std::string institution(platform::trim_white_space(*input.institution));
    db::Value stored;  // a blank institution clears the column
    if (!institution.empty()) stored = db::Value(std::move(institution));
    set.add("institution = ?", std::move(stored));
  }
  if (input.account_number_masked) set.add("account_number_masked = ?", *input.account_number_masked);
  if (input.credit_limit) set.add("credit_limit = ?", *input.credit_limit);
  if (input.is_active) set.add("is_active = ?", *input.is_active);
  if (input.auto_add_imports) set.add("auto_add_imports = ?", *input.auto_add_imports);
  if (input.sort_order) set.add("sort_order = ?", *input.sort_order);
  // This must come before the SQL is built: an empty list would leave a stray comma after SET.
  if (set.clauses.empty()) return AppError::validation("No fields to update");

  // With a name and a sort order given, the text reads "SET name = ?, sort_order = ?, updated_at =
  // datetime('now') WHERE id = ?", and the values are the name, the order and the id.
  std::string sql = fmt::format("UPDATE accounts SET {}, updated_at = datetime('now') WHERE id = ?",
                                fmt::join(set.clauses, ", "));
  set.params.emplace_back(input.id);
  int64_t changed = QTRY(conn.execute(sql, set.params));
  if (changed == 0) return AppError::not_found(fmt::format("Account {} not found", input.id));
  return {};
}

}  // namespace

// Works on whichever connection it is given: the writer inside an update's transaction, or a
// reader for the plain query.
Result<std::optional<std::string>> account_type_lock_reason(db::Connection& conn, int64_t id) {
  bool register_rows = QTRY(exists(conn, kHasRegisterHistory, id));
  bool holdings = QTRY(exists(conn, kHasHoldings, id));
  bool loan_terms = QTRY(exists(conn, kHasLoanTerms, id));
  if (register_rows || holdings || loan_terms) return std::optional<std::string>(std::string(kAccountTypeLockMessage));
  return std::optional<std::string>();
}

Result<Account> update_account(const db::Database& db, const UpdateAccount& input) {
  QTRY(db::with_transaction(db, [&](db::Connection& tx) { return apply_update(tx, input); }));
  // The read comes after the transaction has ended, so an error here does not undo the update.
  return get_account(db, input.id);
}

// The answer holds only for the moment of the read; update_account checks the lock again for
// itself.
Result<std::optional<std::string>> get_account_type_lock(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return account_type_lock_reason(conn, id); });
}

}  // namespace quillora::services::accounts
