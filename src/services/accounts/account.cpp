/*
 * Reads accounts from the database into Account records. The two full-record queries share one
 * column list and use fixed positions, while map_account_row finds the columns by name for rows
 * from other selects; both ways end in the same read_account. The functions taking AppState add a
 * log span and obtain the database and connection before calling the queries.
 */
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

// Where each record column sits in a row. map_account_row looks them up by
// name; the queries of this file know them from their own select list.
struct AccountColumns {
  // Both initialisers fill these fields by position and all are int, so a swapped pair would
  // compile and read the wrong column. A new column needs the same place here, in of() and in
  // kSelectedColumns.
  int id, name, account_type, institution, account_number_masked, current_balance, balance_through_today,
      credit_limit, is_active, auto_add_imports, sort_order, group_id, created_at, updated_at;

  static AccountColumns of(const db::Row& row) {
    return {row.index_of("id"),           row.index_of("name"),
            row.index_of("account_type"), row.index_of("institution"),
            row.index_of("account_number_masked"), row.index_of("current_balance"),
            row.index_of("balance_through_today"), row.index_of("credit_limit"),
            row.index_of("is_active"),    row.index_of("auto_add_imports"),
            row.index_of("sort_order"),   row.index_of("group_id"),
            row.index_of("created_at"),   row.index_of("updated_at")};
  }
};

// The optional columns turn NULL into an empty value; the others are read as required.
Account read_account(const db::Row& row, const AccountColumns& c) {
  Account a;
  a.id = row.get<int64_t>(c.id);
  a.name = row.get<std::string>(c.name);
  a.account_type = row.get<std::string>(c.account_type);
  a.institution = row.get<std::optional<std::string>>(c.institution);
  a.account_number_masked = row.get<std::optional<std::string>>(c.account_number_masked);
  a.current_balance = row.get<double>(c.current_balance);
  a.balance_through_today = row.get<double>(c.balance_through_today);
  a.credit_limit = row.get<std::optional<double>>(c.credit_limit);
  a.is_active = row.get<bool>(c.is_active);
  a.auto_add_imports = row.get<bool>(c.auto_add_imports);
  int64_t sort_order = row.get<int64_t>(c.sort_order);
  // Tested at 64 bits because the cast to 32 would change a large value unnoticed: 2147483648
  // throws instead of becoming negative.
  if (sort_order < std::numeric_limits<int32_t>::min() || sort_order > std::numeric_limits<int32_t>::max()) {
    throw db::ConversionError(fmt::format("Integral value out of range at index {}: {}", c.sort_order, sort_order));
  }
  a.sort_order = static_cast<int32_t>(sort_order);
  a.group_id = row.get<std::optional<int64_t>>(c.group_id);
  a.created_at = row.get<std::string>(c.created_at);
  a.updated_at = row.get<std::string>(c.updated_at);
  return a;
}

// The positions of kAccountColumns, which both queries here select verbatim.
constexpr AccountColumns kSelectedColumns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

}  // namespace

// Looks the positions up again for each row, which costs more than the fixed ones but does not
// depend on the select's column order.
Result<Account> map_account_row(const db::Row& row) { return read_account(row, AccountColumns::of(row)); }

// The fixed positions are valid only because kSelectAccount lists kAccountColumns and nothing
// before it. No matching row becomes a not-found error naming the id.
Result<Account> query_account(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kSelectAccount, {id},
                                        [](const db::Row& row) { return read_account(row, kSelectedColumns); }));
  if (!found) return AppError::not_found(fmt::format("Account {} not found", id));
  return std::move(*found);
}

Result<std::vector<Account>> query_accounts(db::Connection& conn) {
  return conn.query_map(kSelectAccounts, {}, [](const db::Row& row) { return read_account(row, kSelectedColumns); });
}

// EXISTS yields one row holding 0 or 1 even when nothing matches, so a missing account is false,
// not an error.
Result<bool> account_exists(db::Connection& conn, int64_t id) {
  return conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {id},
                        [](const db::Row& r) { return r.get<bool>(0); });
}

// Overloads the row reader above; the argument types tell them apart.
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
