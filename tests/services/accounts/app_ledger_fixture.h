// A migrated ledger installed in an AppState, for tests of command bodies:
// they reach the ledger through with_db like the real commands do. Small SQL
// verbs stand in for rows of other subsystems (holdings, loan terms, bills).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/migration_fixups/migration_fixups.h"
#include "state/app_state.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::testing {

class AppLedgerTest : public ::testing::Test {
 protected:
  AppLedgerTest() {
    auto path = dir_ / "ledger.db";
    auto database = open_test_database(path, std::nullopt, /*readers=*/0);
    if (!database) throw std::runtime_error("could not open the test ledger");
    check(db::run_migrations(*database, services::migration_fixups::standard_fixups()), "run_migrations");
    for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
      auto reader = db::open_connection(path, db::ConnectionRole::kReader, nullptr);
      check(reader, "open reader");
      database->add_reader(std::move(reader).value());
    }
    db_ = database.get();
    state_.install_database(std::move(database));
  }

  state::AppState& state() { return state_; }
  const db::Database& db() { return *db_; }

  // An account row as another subsystem might leave it; no balances computed.
  int64_t add_account(std::string_view name, std::string_view type = "checking", int64_t sort_order = 0) {
    return insert("INSERT INTO accounts (name, account_type, sort_order) VALUES (?1, ?2, ?3)",
                  {name, type, sort_order});
  }
  int64_t add_transaction(int64_t account_id, std::string_view date, double amount) {
    return insert("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, 'Payee', ?3)",
                  {account_id, date, amount});
  }
  int64_t add_holding(int64_t account_id, std::string_view symbol, double market_value) {
    return insert("INSERT INTO holdings (account_id, symbol, market_value) VALUES (?1, ?2, ?3)",
                  {account_id, symbol, market_value});
  }
  int64_t add_loan_terms(int64_t account_id, std::optional<int64_t> interest_category = std::nullopt) {
    return insert(
        "INSERT INTO loan_terms (account_id, annual_rate_pct, payment_amount, payment_day_of_month, "
        "interest_category_id) VALUES (?1, 5.0, 100.0, 1, ?2)",
        {account_id, interest_category});
  }
  int64_t add_category(std::string_view name, std::optional<int64_t> parent = std::nullopt,
                       std::optional<std::string_view> group = std::nullopt, std::string_view type = "expense") {
    return insert("INSERT INTO categories (name, parent_id, category_type, category_group) VALUES (?1, ?2, ?3, ?4)",
                  {name, parent, type, group});
  }
  int64_t add_bill(int64_t account_id, std::optional<int64_t> category = std::nullopt) {
    return insert(
        "INSERT INTO recurring_bills (account_id, payee, category_id, amount, frequency, start_date, next_due_date) "
        "VALUES (?1, 'Bill', ?2, -10, 'monthly', '2025-01-01', '2025-02-01')",
        {account_id, category});
  }

  int64_t insert(std::string_view sql, const db::Params& params = {}) {
    auto id = db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<int64_t> {
      QTRY(c.execute(sql, params));
      return c.last_insert_rowid();
    });
    check(id, sql);
    return id.value();
  }
  void exec(std::string_view sql, const db::Params& params = {}) {
    check(db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<void> {
            QTRY(c.execute(sql, params));
            return {};
          }),
          sql);
  }
  template <class T>
  T query(std::string_view sql, const db::Params& params = {}) {
    auto v = db::with_conn_mut(*db_, [&](db::Connection& c) {
      return c.query_row(sql, params, [](const db::Row& r) { return r.get<T>(0); });
    });
    check(v, sql);
    return std::move(v).value();
  }
  int64_t query_int(std::string_view sql, const db::Params& params = {}) { return query<int64_t>(sql, params); }
  double query_double(std::string_view sql, const db::Params& params = {}) { return query<double>(sql, params); }
  std::optional<std::string> query_text(std::string_view sql, const db::Params& params = {}) {
    return query<std::optional<std::string>>(sql, params);
  }

  template <class R>
  static void check(const R& r, std::string_view what) {
    if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error().display());
  }

  TempDir dir_;
  state::AppState state_;
  const db::Database* db_ = nullptr;
};

// The display text of a failed result ("" when it succeeded).
template <class R>
std::string error_text(const R& r) {
  return r.ok() ? std::string() : r.error().display();
}

}  // namespace quillora::testing
