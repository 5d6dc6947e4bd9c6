/*
 * Reads accounts, one by id or all in display order. The query functions do the work on a
 * connection the caller holds, so they also fit inside a larger operation, while get_account and
 * list_accounts wrap them in with_conn for callers that have only the database.
 */
#include "services/register/accounts/account.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/row_record.h"

namespace quillora::services::accounts {
namespace {

// Both statements take their columns from kAccountColumns, so a column added there reaches the
// single read and the list together.
const std::string kSelectAccount = fmt::format("SELECT {} FROM accounts WHERE id = ?1", kAccountColumns);
const std::string kSelectAccounts =
    fmt::format("SELECT {} FROM accounts ORDER BY sort_order ASC, name ASC", kAccountColumns);

}  // namespace

Result<Account> query_account(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectAccount, {id}, db::RecordReader<Account>()));
  if (!found) return AppError::not_found(fmt::format("Account {} not found", id));
  return std::move(*found);
}

Result<std::vector<Account>> query_accounts(db::Connection& conn) {
  return conn.query_map(kSelectAccounts, {}, db::RecordReader<Account>());
}

Result<bool> account_exists(db::Connection& conn, int64_t id) {
  // EXISTS yields one row holding 0 or 1 even when nothing matches, so a missing account is false
  // rather than an error.
  return conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {id},
                        [](const db::Row& r) { return r.get<bool>(0); });
}

Result<Account> get_account(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_account(conn, id); });
}

Result<std::vector<Account>> list_accounts(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) { return query_accounts(conn); });
}

}  // namespace quillora::services::accounts
