// A fresh ledger for a test: a temporary file (optionally keyed), opened the
// way a ledger is opened (writer, all schema steps, then the readers), with a
// few verbs to put rows in and read values out. No two tests share one.
//
//   TEST_F(LedgerTest, Something) {
//     const int64_t acct = add_account("Checking");
//     add_transaction(acct, "2025-01-02", -12.5);
//     EXPECT_EQ(query_int("SELECT count(*) FROM transactions"), 1);
//   }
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
#include "services/session/migration_fixups/migration_fixups.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::testing {

// A migrated ledger at `path` (made when missing), opened the way a ledger
// is opened: writer, all schema steps, then the readers. Throws when it
// cannot be opened.
inline std::unique_ptr<db::Database> open_migrated_ledger(const std::filesystem::path& path,
                                                          std::optional<db::FileKey> key = std::nullopt) {
  auto fail = [](std::string_view what, const AppError& e) {
    throw std::runtime_error(std::string(what) + ": " + e.display());
  };
  auto database = open_test_database(path, key, /*readers=*/0);
  if (!database) throw std::runtime_error("could not open the test ledger");
  if (auto migrated = db::run_migrations(*database, services::migration_fixups::standard_fixups()); !migrated.ok()) {
    fail("run_migrations", migrated.error());
  }
  const db::FileKey* k = key ? &*key : nullptr;
  for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
    auto reader = db::open_connection(path, db::ConnectionRole::kReader, k);
    if (!reader.ok()) fail("open reader", reader.error());
    database->add_reader(std::move(reader).value());
  }
  return database;
}

class TestLedger {
 public:
  explicit TestLedger(std::optional<db::FileKey> key = std::nullopt)
      : path_(dir_ / "ledger.db"), owned_(open_migrated_ledger(path_, key)), db_(owned_.get()) {}
  TestLedger(const TestLedger&) = delete;
  TestLedger& operator=(const TestLedger&) = delete;

  db::Database& db() { return *db_; }
  const std::filesystem::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // Hands the open ledger to its new owner (an application state). The verbs
  // keep working on it for as long as that owner keeps it open.
  std::unique_ptr<db::Database> release_database() {
    if (!owned_) throw std::logic_error("the test ledger was handed over already");
    return std::move(owned_);
  }

  // A new account; returns its id. No balances are computed.
  int64_t add_account(std::string_view name, std::string_view type = "checking", int64_t sort_order = 0) {
    return insert("INSERT INTO accounts (name, account_type, sort_order) VALUES (?1, ?2, ?3)",
                  {name, type, sort_order});
  }

  // A register row as typed in (source 'manual', status 'uncleared'); no
  // balances are recalculated.
  int64_t add_transaction(int64_t account_id, std::string_view date, double amount,
                          std::string_view payee = "Payee") {
    return insert("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, ?3, ?4)",
                  {account_id, date, payee, amount});
  }

  int64_t add_category(std::string_view name, std::optional<int64_t> parent = std::nullopt,
                       std::optional<std::string_view> group = std::nullopt, std::string_view type = "expense") {
    return insert("INSERT INTO categories (name, parent_id, category_type, category_group) VALUES (?1, ?2, ?3, ?4)",
                  {name, parent, type, group});
  }

  // Rows of subsystems that have no verbs of their own yet.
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
  int64_t add_bill(int64_t account_id, std::optional<int64_t> category = std::nullopt) {
    return insert(
        "INSERT INTO recurring_bills (account_id, payee, category_id, amount, frequency, start_date, next_due_date) "
        "VALUES (?1, 'Bill', ?2, -10, 'monthly', '2025-01-01', '2025-02-01')",
        {account_id, category});
  }

  // Runs a changing statement on the writer; returns the last inserted id.
  int64_t insert(std::string_view sql, const db::Params& params = {}) {
    auto id = db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<int64_t> {
      QTRY(c.execute(sql, params));
      return c.last_insert_rowid();
    });
    check(id, sql);
    return id.value();
  }

  // Without parameters the text may hold several statements.
  void exec(std::string_view sql) {
    check(db::with_conn_mut(*db_, [&](db::Connection& c) { return c.execute_batch(sql); }), sql);
  }
  void exec(std::string_view sql, const db::Params& params) {
    check(db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<void> {
            QTRY(c.execute(sql, params));
            return {};
          }),
          sql);
  }

  int64_t query_int(std::string_view sql, const db::Params& params = {}) {
    return query<int64_t>(sql, params);
  }
  double query_double(std::string_view sql, const db::Params& params = {}) { return query<double>(sql, params); }
  std::optional<std::string> query_text(std::string_view sql, const db::Params& params = {}) {
    return query<std::optional<std::string>>(sql, params);
  }

  template <class T>
  T query(std::string_view sql, const db::Params& params = {}) {
    auto v = db::with_conn(*db_, [&](db::Connection& c) {
      return c.query_row(sql, params, [](const db::Row& r) { return r.get<T>(0); });
    });
    check(v, sql);
    return std::move(v).value();
  }

 private:
  template <class R>
  static void check(const R& r, std::string_view what) {
    if (!r.ok()) throw std::runtime_error(std::string(what) + ": " + r.error().display());
  }

  TempDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<db::Database> owned_;  // empty once handed over
  db::Database* db_ = nullptr;
};

// A gtest fixture that is one TestLedger, with its verbs at hand.
class LedgerTest : public ::testing::Test, public TestLedger {};

}  // namespace quillora::testing
