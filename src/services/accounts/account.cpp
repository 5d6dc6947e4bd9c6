#include "services/accounts/account.h"

#include <fmt/format.h>

#include <limits>

#include "db/access.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::services::accounts {
namespace {

const std::string kSelectAccount = fmt::format("SELECT {} FROM accounts WHERE id = ?1", kAccountColumns);
const std::string kSelectAccounts =
    fmt::format("SELECT {} FROM accounts ORDER BY sort_order ASC, name ASC", kAccountColumns);

}  // namespace

Result<Account> map_account_row(const db::Row& row) {
  Account a;
  a.id = row.get<int64_t>("id");
  a.name = row.get<std::string>("name");
  a.account_type = row.get<std::string>("account_type");
  a.institution = row.get<std::optional<std::string>>("institution");
  a.account_number_masked = row.get<std::optional<std::string>>("account_number_masked");
  a.current_balance = row.get<double>("current_balance");
  a.balance_through_today = row.get<double>("balance_through_today");
  a.credit_limit = row.get<std::optional<double>>("credit_limit");
  a.is_active = row.get<bool>("is_active");
  a.auto_add_imports = row.get<bool>("auto_add_imports");
  int64_t sort_order = row.get<int64_t>("sort_order");
  if (sort_order < std::numeric_limits<int32_t>::min() || sort_order > std::numeric_limits<int32_t>::max()) {
    throw db::ConversionError(fmt::format("Integral value out of range at index {}: {}",
                                          row.index_of("sort_order"), sort_order));
  }
  a.sort_order = static_cast<int32_t>(sort_order);
  a.group_id = row.get<std::optional<int64_t>>("group_id");
  a.created_at = row.get<std::string>("created_at");
  a.updated_at = row.get<std::string>("updated_at");
  return a;
}

Result<Account> query_account(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectAccount, {id}, map_account_row));
  if (!found) return AppError::not_found(fmt::format("Account {} not found", id));
  return std::move(*found);
}

Result<std::vector<Account>> query_accounts(db::Connection& conn) {
  return conn.query_map(kSelectAccounts, {}, map_account_row);
}

Result<bool> account_exists(db::Connection& conn, int64_t id) {
  return conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {id},
                        [](const db::Row& r) { return r.get<bool>(0); });
}

Result<Account> read_account(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_account(conn, id); });
}

Result<Account> get_account(state::AppState& state, int64_t id) {
  logging::Span span("get_account", kLogTarget);
  return state::with_db(state, [&](const db::Database& db) { return read_account(db, id); });
}

Result<std::vector<Account>> list_accounts(state::AppState& state) {
  logging::Span span("list_accounts", kLogTarget);
  return state::with_db(state, [&](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) { return query_accounts(conn); });
  });
}

}  // namespace quillora::services::accounts
