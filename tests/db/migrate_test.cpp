/*
 * Checks the migration chain that takes a ledger's schema from empty to current: a fixed list of
 * named steps, each recorded in _migrations, followed by schema additions that leave no record
 * there. Expected names, columns and indexes are written out as tables and compared with a fully
 * migrated ledger. Tests of single steps stop a bare database after the first n steps, insert rows
 * that the older schema accepts, run the rest and read the rows back. Further tests cover recorded
 * steps this build does not know and the rules the finished schema enforces.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/migrate_internal.h"
#include "platform/calendar.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "support/db_fixture.h"
#include "support/ledger_fixture.h"
#include "support/temp_dir.h"

namespace quillora::db {
namespace {

using quillora::testing::LedgerTest;
using quillora::testing::open_test_database;
using quillora::testing::TempDir;
using quillora::testing::TestLedger;
using Strings = std::vector<std::string>;

// Compared as a whole sequence with migrations() and with the rows of _migrations, so a new step
// goes at the end, and the literal 31s in the tests below have to change with it. The number in a
// name equals its position, which is why stopping after 19 steps leaves 020_account_types as the
// next to run.
const Strings kStepNames = {
    "001_initial_schema",
    "002_seed_categories",
    "003_recurring_bill_anchors",
    "004_simplefin_remote_id",
    "005_recurring_overrides_entered",
    "006_drop_is_budget_item",
    "007_transfer_account_name",
    "008_raw_bank_description",
    "009_bank_connection_warning_count",
    "010_scheduled_transfers",
    "011_budgets",
    "012_settings_value_blob",
    "013_performance_indexes",
    "014_balance_through_today",
    "015_recompute_balance_through_today",
    "016_accepted_imports_matched",
    "017_recurring_suggestion_dismissals",
    "018_savings_goals",
    "019_loan_terms",
    "020_account_types",
    "021_holdings",
    "022_cost_basis",
    "023_holdings_cash_source",
    "024_auto_add_imports",
    "025_invtxn_linked_transaction",
    "026_account_groups",
    "027_split_transfer_legs",
    "028_fk_indexes",
    "029_transfer_link_partial_index",
    "030_auto_enter_days_ahead",
    "031_repair_dividend_only_bank_basis",
};

// Every table of a current ledger with its columns in order.
const std::map<std::string, Strings> kColumns = {
    {"accounts",
     {"id", "name", "account_type", "institution", "account_number_masked", "current_balance", "credit_limit",
      "is_active", "sort_order", "created_at", "updated_at", "balance_through_today", "cost_basis_method",
      "auto_add_imports", "group_id"}},
    {"account_groups", {"id", "name", "sort_order", "created_at", "updated_at"}},
    {"categories",
     {"id", "name", "parent_id", "category_type", "category_group", "icon", "color", "tax_relevant", "is_active",
      "created_at"}},
    {"transactions",
     {"id", "account_id", "date", "payee", "category_id", "memo", "amount", "balance_after", "check_number", "status",
      "source", "bank_transaction_id", "matched_to_id", "recurring_bill_id", "transfer_transaction_id", "created_at",
      "updated_at", "transfer_account_name", "raw_bank_description", "has_splits"}},
    {"transaction_splits",
     {"id", "transaction_id", "category_id", "amount", "memo", "sort_order", "transfer_transaction_id",
      "transfer_account_name"}},
    {"check_ref_types", {"id", "account_id", "label", "sort_order", "is_builtin"}},
    {"recurring_bills",
     {"id", "account_id", "payee", "category_id", "memo", "amount", "frequency", "interval_count", "start_date",
      "end_date", "next_due_date", "day_of_month", "day_of_week", "auto_enter", "remind_days_ahead", "is_active",
      "created_at", "updated_at", "is_transfer", "transfer_to_account_id", "auto_enter_days_ahead"}},
    {"recurring_bill_overrides",
     {"id", "recurring_bill_id", "occurrence_date", "amount", "payee", "memo", "is_skipped", "is_dismissed",
      "entered_transaction_id", "is_unentered"}},
    {"recurring_suggestion_dismissals", {"id", "account_id", "payee_lower", "dismissed_at"}},
    {"budgets", {"id", "category_id", "month", "amount", "created_at", "updated_at"}},
    {"savings_goals", {"id", "name", "account_id", "target_amount", "target_date", "created_at", "updated_at"}},
    {"loan_terms",
     {"id", "account_id", "annual_rate_pct", "payment_amount", "payment_day_of_month", "interest_category_id",
      "original_amount", "start_date", "created_at", "updated_at"}},
    {"holdings",
     {"id", "account_id", "symbol", "description", "shares", "price", "market_value", "price_as_of", "source",
      "remote_holding_id", "created_at", "updated_at", "cost_basis"}},
    {"investment_transactions",
     {"id", "account_id", "date", "txn_type", "symbol", "shares", "price", "fee", "amount", "memo", "created_at",
      "updated_at", "linked_transaction_id"}},
    {"import_fitids", {"transaction_id", "fitid"}},  // a schema addition
    {"bank_connections",
     {"id", "account_id", "provider", "ofx_url", "ofx_org", "ofx_fid", "ofx_bank_id", "ofx_acct_id_enc",
      "ofx_acct_type", "ofx_username_enc", "ofx_password_enc", "teller_account_id", "teller_token_enc",
      "teller_cert_path", "simplefin_token_enc", "plaid_item_id", "plaid_token_enc", "last_sync", "last_sync_status",
      "last_sync_error", "is_active", "created_at", "simplefin_remote_id", "last_sync_warning_count",
      "last_good_sync"}},
    {"payee_rules",
     {"id", "match_pattern", "match_type", "canonical_payee", "category_id", "priority", "is_auto", "created_at"}},
    {"settings", {"key", "value", "value_blob"}},
    {"balance_snapshots", {"id", "account_id", "date", "balance"}},
    {"backup_log", {"id", "timestamp", "destination", "file_path", "status", "size_bytes", "error_message"}},
    {"_migrations", {"name", "applied_at", "breaking"}},
    {"sqlite_sequence", {"name", "seq"}},
};

// Every named index: its table and the text that must appear in its SQL.
const std::map<std::string, std::pair<std::string, std::string>> kIndexes = {
    {"idx_categories_parent", {"categories", "(parent_id)"}},
    {"idx_categories_type", {"categories", "(category_type)"}},
    {"idx_transactions_account_date", {"transactions", "(account_id, date)"}},
    {"idx_transactions_category", {"transactions", "(category_id)"}},
    {"idx_transactions_payee", {"transactions", "(payee)"}},
    {"idx_transactions_bank_txn_id", {"transactions", "(bank_transaction_id)"}},
    {"idx_transactions_date", {"transactions", "(date)"}},
    {"idx_transactions_status", {"transactions", "(account_id, status)"}},
    {"idx_transactions_pending_imports",
     {"transactions", "(account_id, source, status, date DESC)\n    WHERE bank_transaction_id IS NOT NULL"}},
    {"idx_transactions_payee_nocase", {"transactions", "(payee COLLATE NOCASE)"}},
    {"idx_transactions_matched_to", {"transactions", "(matched_to_id)"}},
    {"idx_transactions_transfer_link",
     {"transactions", "(transfer_transaction_id)\n    WHERE transfer_transaction_id IS NOT NULL"}},
    {"idx_transactions_register_account",
     {"transactions", "(account_id)\n    WHERE NOT (source = 'imported' AND status = 'uncleared' AND "
                      "bank_transaction_id IS NOT NULL)"}},
    {"idx_transactions_register_payee",
     {"transactions", "(payee, date)\n    WHERE NOT (source = 'imported' AND status = 'uncleared' AND "
                      "bank_transaction_id IS NOT NULL)"}},
    {"idx_splits_transaction", {"transaction_splits", "(transaction_id)"}},
    {"idx_splits_category", {"transaction_splits", "(category_id)"}},
    {"idx_recurring_active", {"recurring_bills", "(is_active, next_due_date)"}},
    {"idx_overrides_entered_txn", {"recurring_bill_overrides", "(entered_transaction_id)"}},
    {"idx_budgets_month", {"budgets", "(month)"}},
    {"idx_budgets_category", {"budgets", "(category_id)"}},
    {"idx_holdings_account", {"holdings", "(account_id)"}},
    {"idx_invtxn_account_symbol", {"investment_transactions", "(account_id, symbol, date)"}},
    {"idx_invtxn_linked_txn",
     {"investment_transactions", "UNIQUE INDEX idx_invtxn_linked_txn ON investment_transactions(linked_transaction_id)"
                                 "\n    WHERE linked_transaction_id IS NOT NULL"}},
    {"idx_bank_conn_account", {"bank_connections", "(account_id)"}},
    {"idx_bank_conn_simplefin_remote", {"bank_connections", "(simplefin_remote_id)"}},
    {"idx_payee_rules_priority", {"payee_rules", "(priority DESC)"}},
    {"idx_snapshots_date", {"balance_snapshots", "(date)"}},
};

// run_migrations takes the fixups from its caller and refuses an empty set, so the runs that are
// meant to succeed pass the standard ones.
MigrationFixups fixups() { return services::migration_fixups::standard_fixups(); }

// Turns a failed Result into an exception, which GoogleTest reports as a failure of the running
// test. The helpers below return values, and the ASSERT macros work only in functions returning
// void, so they cannot stop a test that way.
template <class T>
T unwrap(Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error().display());
  return std::move(r).value();
}

// Reads the first column only. A null becomes the text <null>, which keeps it apart from an empty
// string, and several queries below append an empty text to a number so that the column arrives as
// text.
Strings query_strings(const Database& db, std::string_view sql, const Params& params = {}) {
  return unwrap(with_conn(db, [&](Connection& c) {
    return c.query_map(sql, params, [](const Row& r) {
      return r.is_null(0) ? std::string("<null>") : r.get<std::string>(0);
    });
  }));
}

// Expects a row to come back, which a count always gives. Inside TEST_F bodies, calls without a
// database go to the fixture's own member of this name, since class scope is searched first.
int64_t query_int(const Database& db, std::string_view sql, const Params& params = {}) {
  return unwrap(with_conn(db, [&](Connection& c) {
    return c.query_row(sql, params, [](const Row& r) { return r.get<int64_t>(0); });
  }));
}

// QTRY leaves the lambda with the error when a statement fails, and unwrap then throws it. The
// closing 0 only gives unwrap a value to return.
void exec(const Database& db, std::string_view sql) {
  unwrap(with_conn_mut(db, [&](Connection& c) -> Result<int> {
    QTRY(c.execute_batch(sql));
    return 0;
  }));
}

// The whole schema as text, one entry per object, by name.
Strings schema_of(const Database& db) {
  // SQLite stores a null sql for the indexes it makes itself for UNIQUE and PRIMARY KEY. Without
  // coalesce the null would swallow the whole line, because joining text with null gives null.
  // Ordering by name keeps the order of creation out of the comparison.
  return query_strings(db,
                       "SELECT type || ' ' || name || ' ' || tbl_name || ': ' || coalesce(sql, '') "
                       "FROM sqlite_master ORDER BY name");
}

// A database on its own file with only the writer, as open_database has it
// while migrating.
struct Bare {
  // Declared before db because members are destroyed in reverse order: the database object goes
  // first, then the directory its file lives in.
  TempDir dir;
  std::unique_ptr<Database> db = open_test_database(dir / "ledger.db", std::nullopt, 0);
  // Brings the database up to its first n steps and leaves recorded ones alone, so through(19)
  // followed by through(20) runs just the twentieth. When n is the length of the list, the schema
  // additions are applied as well. The date is fixed by default, so a step that depends on today
  // gets the same one on each run.
  Result<void> through(size_t n, std::string_view today = "2025-06-15") {
    return internal::run_migrations_through(*db, fixups(), n, today);
  }
};

// Counts from the local date and goes through sys_days, so month and year ends carry over: one day
// after 2025-01-31 is 2025-02-01.
std::string today_plus(int days) {
  namespace og = services::occurrence_generator;
  const auto today = og::parse_date(platform::local_today()).value();
  return og::format_date(::date::year_month_day{::date::sys_days{today} + ::date::days{days}});
}

TEST(MigrationList, HoldsTheThirtyOneStepsInOrderAllNonBreaking) {
  Strings names;
  for (const Migration& m : migrations()) {
    names.emplace_back(m.name);
    EXPECT_TRUE(is_non_breaking_migration(m.name)) << m.name;
    EXPECT_FALSE(m.sql.empty()) << m.name;
  }
  EXPECT_EQ(names, kStepNames);
  // A name that is not in the list does not count as non-breaking, and the next line shows that
  // the match is case-sensitive.
  EXPECT_FALSE(is_non_breaking_migration("032_future_step"));
  EXPECT_FALSE(is_non_breaking_migration("001_INITIAL_SCHEMA"));
}

TEST_F(LedgerTest, NewLedgerRecordsEveryStepUnflagged) {
  // Rowid order is the order of insertion, so this checks the sequence in which the steps were
  // recorded as well as their names.
  EXPECT_EQ(query_strings(db(), "SELECT name FROM _migrations ORDER BY rowid"), kStepNames);
  EXPECT_EQ(query_int("SELECT count(*) FROM _migrations WHERE breaking <> 0"), 0);
  // The pattern is the shape of SQLite's datetime('now'), such as 2025-06-15 08:30:00. Counting
  // the rows that fail to match puts all the stamps into one query.
  EXPECT_EQ(query_int("SELECT count(*) FROM _migrations WHERE applied_at NOT GLOB "
                      "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            0);
  // A default ForwardSkew stands for a ledger with no unknown steps.
  EXPECT_EQ(unwrap(check_forward_skew(db())), ForwardSkew{});
}

TEST_F(LedgerTest, NewLedgerHasEveryTableWithColumnsInOrder) {
  Strings tables = query_strings(db(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  Strings expected;
  for (const auto& [name, cols] : kColumns) expected.push_back(name);
  // kColumns is a std::map, so expected comes out in byte order. Sorting the query result the same
  // way lets the two lists be compared directly, and an extra table fails the test just as a
  // missing one does.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, expected);
  for (const auto& [table, cols] : kColumns) {
    // cid is a column's position in the table. ALTER TABLE ADD COLUMN appends, so columns added by
    // later steps stand after the original ones, and a rebuild that lists its columns in another
    // order fails here.
    EXPECT_EQ(query_strings(db(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid", {table}), cols) << table;
  }
}

TEST_F(LedgerTest, NewLedgerHasEveryIndex) {
  // The filter leaves out the indexes SQLite names itself for UNIQUE and PRIMARY KEY constraints.
  // The result is not sorted again, so it relies on ORDER BY name giving the same byte order as
  // the map.
  Strings names = query_strings(
      db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
  Strings expected;
  for (const auto& [name, def] : kIndexes) expected.push_back(name);
  EXPECT_EQ(names, expected);
  for (const auto& [name, def] : kIndexes) {
    const auto& [table, fragment] = def;
    EXPECT_EQ(query_strings(db(), "SELECT tbl_name FROM sqlite_master WHERE name = ?1", {name}), Strings{table});
    const std::string sql = query_strings(db(), "SELECT sql FROM sqlite_master WHERE name = ?1", {name}).at(0);
    // SQLite keeps the text of CREATE INDEX as written, so the fragments must match it to the
    // space, including the line break and four blanks before WHERE. Reformatting an index's SQL
    // without changing its meaning fails this check.
    EXPECT_NE(sql.find(fragment), std::string::npos) << name << ": " << sql;
  }
}

TEST_F(LedgerTest, TableTextsCarryTheirConstraints) {
  // at(0) throws when the table does not exist, so a missing table fails the test instead of
  // yielding an empty text to search.
  auto sql_of = [&](const std::string& table) {
    return query_strings(db(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", {table}).at(0);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"accounts", "CHECK (account_type IN ('checking', 'savings', 'credit_card', 'investment', 'loan'))"},
      {"accounts", "cost_basis_method TEXT NOT NULL DEFAULT 'fifo' CHECK (cost_basis_method IN "
                   "('fifo','average','specific'))"},
      {"accounts", "group_id INTEGER REFERENCES account_groups(id)"},
      {"categories", "UNIQUE(name, parent_id)"},
      {"transactions", "CHECK (status IN ('uncleared', 'cleared', 'reconciled'))"},
      {"transactions", "CHECK (source IN ('manual', 'imported', 'recurring', 'matched'))"},
      {"recurring_bills",
       "CHECK (frequency IN ('weekly', 'biweekly', 'semimonthly', 'monthly', 'quarterly', 'yearly'))"},
      {"recurring_bills", "CHECK (auto_enter_days_ahead BETWEEN 0 AND 90)"},
      {"recurring_bill_overrides", "UNIQUE(recurring_bill_id, occurrence_date)"},
      {"holdings", "CHECK (source IN ('manual', 'simplefin', 'csv', 'quote', 'cash'))"},
      {"holdings", "UNIQUE(account_id, symbol)"},
      {"loan_terms", "account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id) ON DELETE CASCADE"},
      {"settings", "value TEXT NOT NULL"},
  };
  // A plain substring search, so spacing counts: the account_type list has blanks after its commas
  // and the cost_basis_method list has none.
  for (const auto& [table, fragment] : cases) {
    EXPECT_NE(sql_of(table).find(fragment), std::string::npos) << table << " lacks " << fragment;
  }
  // The current table text must not mention is_budget_item at all, be it as a column or inside a
  // constraint.
  EXPECT_EQ(sql_of("recurring_bills").find("is_budget_item"), std::string::npos);
}

TEST_F(LedgerTest, NewLedgerHoldsTheSeedCategories) {
  EXPECT_EQ(query_int("SELECT count(*) FROM categories"), 126);
  // The two groups add up to the total: 46 categories without a parent and 80 with one make 126.
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE parent_id IS NULL"), 46);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE parent_id IS NOT NULL"), 80);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE tax_relevant = 1"), 8);
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE is_active <> 1 OR category_type = 'transfer'"), 0);
  // Finds children that differ from their parent in type or group, or whose parent is itself a
  // child. Zero rows mean the tree is two levels deep. IS NOT is used for the group because,
  // unlike <>, it also gives a definite answer when one side is null.
  EXPECT_EQ(query_int("SELECT count(*) FROM categories c JOIN categories p ON c.parent_id = p.id "
                      "WHERE c.category_type <> p.category_type OR c.category_group IS NOT p.category_group "
                      "OR p.parent_id IS NOT NULL"),
            0);
  // Pins ids as well as names, since other tables refer to a category by its id and a seed row
  // inserted in the middle would shift those after it. Several samples are neighbours where the
  // kind of row changes: 24 has no parent and 25 has one, 100 has one and 101 does not, 114 has
  // none and 115 does.
  const std::vector<std::tuple<int64_t, std::string, std::string, std::string>> named = {
      {1, "Auto & Transport", "<null>", "Personal Expenses"},
      {24, "Deposit to Savings", "<null>", "Personal Expenses"},
      {25, "Auto Insurance", "Auto & Transport", "Personal Expenses"},
      {36, "Internet", "Bills & Utilities", "Personal Expenses"},
      {100, "Vacation", "Travel", "Personal Expenses"},
      {101, "Advertising (Business)", "<null>", "Business Expenses"},
      {107, "Not Sure, Biz", "<null>", "Business Expenses"},
      {114, "Utilities (Business)", "<null>", "Business Expenses"},
      {115, "Licenses (Business)", "Taxes (Business)", "Business Expenses"},
      {117, "Internet (Business)", "Utilities (Business)", "Business Expenses"},
      {119, "Net Salary", "<null>", "Personal Income"},
      {124, "Consulting Income (Business)", "<null>", "Business Income"},
      {126, "Sales (Business)", "<null>", "Business Income"},
  };
  for (const auto& [id, name, parent, group] : named) {
    EXPECT_EQ(query_strings(db(),
                            "SELECT c.name || '|' || coalesce(p.name, '<null>') || '|' || c.category_group "
                            "FROM categories c LEFT JOIN categories p ON c.parent_id = p.id WHERE c.id = ?1",
                            {id}),
              Strings{name + "|" + parent + "|" + group})
        << id;
  }
  EXPECT_EQ(query_strings(db(), "SELECT name FROM categories WHERE tax_relevant = 1 ORDER BY id"),
            (Strings{"Charity", "Dentist", "Doctor", "Eyecare", "Health Insurance", "Pharmacy", "Mortgage Interest",
                     "Property"}));
  EXPECT_EQ(query_int("SELECT count(*) FROM categories WHERE category_type = 'income'"), 8);
}

TEST(Migrations, ReopeningAppliesNothing) {
  TestLedger ledger;
  const Strings schema = schema_of(ledger.db());
  // The stamp is joined to the name so that a step recorded afresh with a later time shows up,
  // even though the list of names would look the same.
  const Strings stamps = query_strings(ledger.db(), "SELECT name || applied_at FROM _migrations ORDER BY name");
  // The fixture's ledger has already been migrated, so this is a second run over a complete
  // _migrations table.
  ASSERT_TRUE(run_migrations(ledger.db(), fixups()).ok());
  EXPECT_EQ(schema_of(ledger.db()), schema);
  EXPECT_EQ(query_strings(ledger.db(), "SELECT name || applied_at FROM _migrations ORDER BY name"), stamps);
  // The schema comparison would not notice seeds inserted twice. Nor would UNIQUE(name, parent_id)
  // stop a second copy of the parentless rows, because SQLite treats nulls in a unique key as
  // distinct.
  EXPECT_EQ(ledger.query_int("SELECT count(*) FROM categories"), 126);
}

TEST(Migrations, EncryptedLedgerMigratesLikeAPlainOne) {
  TestLedger keyed(quillora::testing::test_key(9));
  TestLedger plain;
  // Compares schema text and no rows, because the time stamps of two ledgers may differ.
  EXPECT_EQ(schema_of(keyed.db()), schema_of(plain.db()));
}

TEST(Migrations, PartlyMigratedLedgerEndsWithTheNewSchema) {
  TestLedger fresh;
  const Strings expected = schema_of(fresh.db());
  // Before and after each rebuild (003, 023) and the in-place edit (020).
  for (size_t n : {0u, 1u, 2u, 3u, 5u, 14u, 15u, 19u, 20u, 22u, 23u, 28u, 30u}) {
    // Built anew for each n, so every pass starts from an empty file and not from the state the
    // previous pass left behind.
    Bare bare;
    ASSERT_TRUE(bare.through(n).ok()) << n;
    // For n = 0 the query itself is the test: it would throw if _migrations were created only
    // together with the first step.
    EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), static_cast<int64_t>(n));
    ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok()) << n;
    // The comparison covers the stored SQL text, so a step must leave identical wording whether
    // the chain ran in one go or was interrupted after it.
    EXPECT_EQ(schema_of(*bare.db), expected) << "after the first " << n << " steps";
  }
}

TEST(Migrations, OldMigrationsTableGainsTheBreakingColumn) {
  Bare bare;
  // The older form of the table, with two columns. Since it exists before the run, creating the
  // table only when absent would not bring in the third column, and it has to be added to what is
  // there.
  exec(*bare.db,
       "CREATE TABLE _migrations (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')));");
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT name FROM pragma_table_info('_migrations') ORDER BY cid"),
            (Strings{"name", "applied_at", "breaking"}));
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations WHERE breaking = 0"), 31);
}

TEST(Migrations, FailingStepRollsBackAndTheNextOpenResumes) {
  Bare bare;
  ASSERT_TRUE(bare.through(10).ok());
  // Occupies the name that 011_budgets is about to use, so that step fails while the ten before it
  // are already recorded.
  exec(*bare.db, "CREATE TABLE budgets (x INTEGER);");
  auto failed = run_migrations(*bare.db, fixups());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), error::ErrorKind::kDatabase);
  // Neither the failed step nor a later one may be recorded. The next open picks its starting
  // point from these rows, so a step marked too early would be skipped for good.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), 10);
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_budgets_month'"), 0);
  exec(*bare.db, "DROP TABLE budgets;");
  // With the obstacle gone, the run continues at 011 and adds the remaining 21 steps to the 10
  // recorded ones.
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), 31);
}

TEST(Migrations, MissingFixupsAreRefused) {
  Bare bare;
  auto r = run_migrations(*bare.db, MigrationFixups{});
  ASSERT_FALSE(r.ok());
  // An internal error, unlike the database error a failing step gives.
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kInternal);
}

// --- schema additions ---

const std::vector<SchemaAddition> kSampleAdditions = {
    {"recurring_bill_overrides", "sample_mark", "ALTER TABLE recurring_bill_overrides ADD COLUMN sample_mark INTEGER;"},
    {"", "", "CREATE INDEX IF NOT EXISTS idx_sample_overrides_mark ON recurring_bill_overrides(sample_mark);"},
};

TEST(SchemaAdditions, RunAgainChangeNothingAndRecordNoStep) {
  TestLedger ledger;
  const Strings schema = schema_of(ledger.db());
  ASSERT_TRUE(internal::apply_schema_additions(ledger.db(), kSampleAdditions).ok());
  const Strings added = schema_of(ledger.db());
  // One more object, not two: the index is a new entry in sqlite_master, while the added column
  // only changes the text of the existing recurring_bill_overrides entry.
  EXPECT_EQ(added.size(), schema.size() + 1);
  EXPECT_EQ(query_int(ledger.db(), "SELECT count(*) FROM pragma_table_info('recurring_bill_overrides') "
                                   "WHERE name = 'sample_mark'"),
            1);
  // CREATE INDEX carries its own IF NOT EXISTS, but SQLite has no such clause for ALTER TABLE ADD
  // COLUMN. This second run can pass only if the column is looked up first and the statement
  // skipped.
  ASSERT_TRUE(internal::apply_schema_additions(ledger.db(), kSampleAdditions).ok());
  ASSERT_TRUE(run_migrations(ledger.db(), fixups()).ok());
  EXPECT_EQ(schema_of(ledger.db()), added);
  // Additions leave no row in _migrations, so the list still equals the known steps and the skew
  // check below finds nothing unknown.
  EXPECT_EQ(query_strings(ledger.db(), "SELECT name FROM _migrations ORDER BY rowid"), kStepNames);
  EXPECT_EQ(unwrap(check_forward_skew(ledger.db())), ForwardSkew{});
}

TEST(SchemaAdditions, AFailingAdditionRollsBackTheOthers) {
  TestLedger ledger;
  const Strings schema = schema_of(ledger.db());
  std::vector<SchemaAddition> failing = kSampleAdditions;
  // IF NOT EXISTS covers the name of the index and not the table it is built on, so this statement
  // fails. It stands last, which means the two sample additions have already run when the error
  // comes.
  failing.push_back({"", "", "CREATE INDEX IF NOT EXISTS idx_sample_missing ON no_such_table(x);"});
  auto r = internal::apply_schema_additions(ledger.db(), failing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kDatabase);
  // The column and index added just before the failure must be gone too, so the whole list has to
  // share one transaction.
  EXPECT_EQ(schema_of(ledger.db()), schema);
}

// The indexes the additions create.
constexpr std::string_view kCountAddedIndexes =
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
    "('idx_transactions_register_account', 'idx_transactions_register_payee')";

TEST(SchemaAdditions, ApplyOnlyOnceEveryStepIsRecorded) {
  const auto& steps = migrations();
  Bare bare;
  // One step short of the full list, which is the latest point at which the additions must still
  // be held back.
  ASSERT_TRUE(bare.through(steps.size() - 1).ok());
  for (const SchemaAddition& addition : schema_additions()) {
    // Additions that name no column cannot be looked up in the table's column list. The index
    // count after the loop covers the created indexes instead.
    if (addition.column.empty()) continue;
    EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2",
                        {addition.table, addition.column}),
              0)
        << addition.column;
  }
  EXPECT_EQ(query_int(*bare.db, kCountAddedIndexes), 0);
  ASSERT_TRUE(bare.through(steps.size()).ok());
  for (const SchemaAddition& addition : schema_additions()) {
    if (addition.column.empty()) continue;
    EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2",
                        {addition.table, addition.column}),
              1)
        << addition.column;
  }
  EXPECT_EQ(query_int(*bare.db, kCountAddedIndexes), 2);
  // The count equals the number of steps exactly, although the additions have now run as well.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), static_cast<int64_t>(steps.size()));
}

// A ledger from before the column keeps its last good sync: the last sync
// of a connection whose status is "ok" or "warning", nothing for the others.
TEST(SchemaAdditions, TheLastGoodSyncIsSeededFromAGoodLastSync) {
  const auto& steps = migrations();
  Bare bare;
  // Stops before the additions, so the connections below are inserted while last_good_sync does
  // not exist yet, as in an older ledger.
  ASSERT_TRUE(bare.through(steps.size() - 1).ok());
  // The first account in an empty table gets id 1, which the inserts below use as their
  // account_id.
  exec(*bare.db, "INSERT INTO accounts (name, account_type) VALUES ('A', 'checking');");
  for (const char* status : {"ok", "warning", "error", "parse_error"}) {
    exec(*bare.db, "INSERT INTO bank_connections (account_id, provider, last_sync, last_sync_status) VALUES (1, 'ofx_direct', "
                   "'2024-03-01 10:00:00', '" + std::string(status) + "');");
  }
  ASSERT_TRUE(bare.through(steps.size()).ok());
  // A null last_good_sync is printed as a dash. The four rows share one last_sync value, so the
  // status alone decides which of them receive it.
  EXPECT_EQ(query_strings(*bare.db, "SELECT last_sync_status || ' ' || coalesce(last_good_sync, '-') FROM "
                                    "bank_connections ORDER BY id"),
            (Strings{"ok 2024-03-01 10:00:00", "warning 2024-03-01 10:00:00", "error -", "parse_error -"}));
}

TEST(SchemaAdditions, AFailedStepLeavesThemOut) {
  Bare bare;
  ASSERT_TRUE(bare.through(10).ok());
  exec(*bare.db, "CREATE TABLE budgets (x INTEGER);");
  // The run ends at step 011, so it never reaches the additions. The rest of the test confirms
  // that neither their columns nor their indexes were created on the half-migrated ledger.
  ASSERT_FALSE(run_migrations(*bare.db, fixups()).ok());
  for (const SchemaAddition& addition : schema_additions()) {
    if (addition.column.empty()) continue;
    EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2",
                        {addition.table, addition.column}),
              0)
        << addition.column;
  }
  EXPECT_EQ(query_int(*bare.db, kCountAddedIndexes), 0);
}

// --- forward skew ---

TEST(ForwardSkewCheck, UnknownNonBreakingStepsOpenWithTheirNames) {
  TestLedger ledger;
  // The first row leaves out breaking and takes the column's default, the second states 0
  // outright. Both must count as non-breaking.
  ledger.exec("INSERT INTO _migrations (name) VALUES ('040_from_the_future');"
              "INSERT INTO _migrations (name, breaking) VALUES ('041_also_later', 0);");
  ASSERT_TRUE(run_migrations(ledger.db(), fixups()).ok());
  const ForwardSkew skew = unwrap(check_forward_skew(ledger.db()));
  EXPECT_EQ(skew.kind, ForwardSkew::Kind::kNonBreaking);
  // The unknown rows survive the run and are reported by name, without the 31 known steps mixed
  // in.
  EXPECT_EQ(skew.unknown, (Strings{"040_from_the_future", "041_also_later"}));
}

TEST(ForwardSkewCheck, UnknownBreakingStepRefusesAndChangesNothing) {
  Bare bare;
  // Built by hand with two unknown names and no known step, so the 31 steps are all still to be
  // run when the breaking row is met.
  exec(*bare.db,
       "CREATE TABLE _migrations (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')),"
       " breaking INTEGER NOT NULL DEFAULT 0);"
       "INSERT INTO _migrations (name) VALUES ('040_harmless');"
       "INSERT INTO _migrations (name, breaking) VALUES ('041_breaking', 1);");
  auto r = run_migrations(*bare.db, fixups());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kMessage);
  EXPECT_EQ(r.error().display(), breaking_skew_message());
  // rfind with position 0 tries the match at the start only, so a result of 0 means the message
  // begins with this text. The part between this prefix and the fragment searched for next is left
  // open.
  EXPECT_EQ(r.error().display().rfind("This ledger was upgraded by a newer version of Quillora and cannot be opened "
                                      "by the version you are running. Nothing has been changed. Download the "
                                      "current version from ",
                                      0),
            0u);
  EXPECT_NE(r.error().display().find(" and install it, then open this file again."), std::string::npos);
  // _migrations is still the sole table, so the refusal came before the first step could create
  // anything.
  EXPECT_EQ(query_strings(*bare.db, "SELECT name FROM sqlite_master WHERE type = 'table'"), Strings{"_migrations"});
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), 2);

  const ForwardSkew skew = unwrap(check_forward_skew(*bare.db));
  EXPECT_EQ(skew.kind, ForwardSkew::Kind::kBreaking);
  // Once a breaking step is present, only breaking names are listed, so 040_harmless does not
  // appear.
  EXPECT_EQ(skew.unknown, Strings{"041_breaking"});
}

// --- step 020 ---

// Replaces the accounts table's text, as an older or foreign build might have left it.
void rewrite_accounts_sql(const Database& db, std::string_view from, std::string_view to) {
  unwrap(with_conn_mut(db, [&](Connection& c) -> Result<int> {
    // The version is read first so that it can be raised by one after the edit. A changed
    // schema_version makes SQLite read the schema again, where a connection would otherwise keep
    // using the definition it had already parsed.
    const int64_t v = QTRY(c.query_row("PRAGMA schema_version", {}, [](const Row& r) { return r.get<int64_t>(0); }));
    QTRY(c.execute_batch("PRAGMA writable_schema=ON;"));
    // SQLite allows this update only while writable_schema is on. replace changes nothing when the
    // first text does not occur, and rows stored in accounts are not touched.
    QTRY(c.execute("UPDATE sqlite_master SET sql = replace(sql, ?1, ?2) WHERE name = 'accounts'", {from, to}));
    QTRY(c.execute_batch("PRAGMA schema_version = " + std::to_string(v + 1) + "; PRAGMA writable_schema=OFF;"));
    return 0;
  }));
}

// The account_type list before step 020. It is spaced exactly as in the table's SQL, because
// rewrite_accounts_sql finds it by plain text replacement.
constexpr std::string_view kNarrow = "('checking', 'savings', 'credit_card')";
constexpr std::string_view kWide = "('checking', 'savings', 'credit_card', 'investment', 'loan')";

TEST(AccountTypesStep, WidensTheCheckInPlace) {
  Bare bare;
  ASSERT_TRUE(bare.through(19).ok());
  exec(*bare.db, "INSERT INTO accounts (name, account_type) VALUES ('Old', 'savings');");
  const Strings before = query_strings(*bare.db, "SELECT name FROM pragma_table_info('accounts') ORDER BY cid");
  // Shows that the narrow list is really in force before the step. Otherwise the accepted loan
  // account further down would prove nothing.
  EXPECT_FALSE(with_conn_mut(*bare.db, [](Connection& c) {
                 return c.execute("INSERT INTO accounts (name, account_type) VALUES ('L', 'loan')");
               }).ok());
  ASSERT_TRUE(bare.through(20).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT name FROM pragma_table_info('accounts') ORDER BY cid"), before);
  exec(*bare.db, "INSERT INTO accounts (name, account_type) VALUES ('L', 'loan');"
                 "INSERT INTO accounts (name, account_type) VALUES ('I', 'investment');");
  EXPECT_FALSE(with_conn_mut(*bare.db, [](Connection& c) {
                 return c.execute("INSERT INTO accounts (name, account_type) VALUES ('X', 'brokerage')");
               }).ok());
  // The savings account from before the step plus the loan and investment accounts. The refused
  // brokerage row left nothing behind.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM accounts"), 3);
  EXPECT_EQ(query_int(*bare.db, "SELECT breaking FROM _migrations WHERE name = '020_account_types'"), 0);
  // Editing the schema text leaves the stored rows as they were, so the file has to be checked
  // against the new text. integrity_check also reports rows that break a CHECK constraint.
  EXPECT_EQ(query_strings(*bare.db, "PRAGMA integrity_check"), Strings{"ok"});
}

TEST(AccountTypesStep, AlreadyWideTextOnlyRecordsTheStep) {
  Bare bare;
  ASSERT_TRUE(bare.through(19).ok());
  rewrite_accounts_sql(*bare.db, kNarrow, kWide);
  const Strings text = query_strings(*bare.db, "SELECT sql FROM sqlite_master WHERE name = 'accounts'");
  // Read after the rewrite, which raises the version itself, so the comparison below measures the
  // step alone.
  const int64_t version = query_int(*bare.db, "PRAGMA schema_version");
  ASSERT_TRUE(bare.through(20).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT sql FROM sqlite_master WHERE name = 'accounts'"), text);
  // An unchanged version shows that the step did not edit the schema. Adding its row to
  // _migrations is an ordinary insert and does not move the number.
  EXPECT_EQ(query_int(*bare.db, "PRAGMA schema_version"), version);
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations WHERE name = '020_account_types'"), 1);
}

TEST(AccountTypesStep, UnexpectedTextIsRefusedAndQuoted) {
  Bare bare;
  ASSERT_TRUE(bare.through(19).ok());
  // The same three values without blanks after the commas. The step looks for exact text, so a
  // list that means the same still counts as unexpected.
  rewrite_accounts_sql(*bare.db, kNarrow, "('checking','savings','credit_card')");
  // Taken before the run because the error message must end with the table text as it was found.
  const std::string text = query_strings(*bare.db, "SELECT sql FROM sqlite_master WHERE name = 'accounts'").at(0);
  auto r = run_migrations(*bare.db, fixups());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kInternal);
  EXPECT_EQ(r.error().display(),
            "Internal error: accounts schema text does not contain the expected account_type CHECK; refusing to "
            "widen. Schema: " +
                text);
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM _migrations"), 19);
  // The setting belongs to the connection, so a refusal that left it on would keep sqlite_master
  // open to direct edits afterwards.
  EXPECT_EQ(query_int(*bare.db, "PRAGMA writable_schema"), 0);
}

// --- data through the steps ---

TEST(RecurringAnchorsStep, KeepsOverridesAndRecomputesNextDueDates) {
  Bare bare;
  // Stops just before 003, which rebuilds recurring_bills, so the bills and overrides below are
  // rows the rebuild has to carry over.
  ASSERT_TRUE(bare.through(2).ok());
  const std::string today = platform::local_today();
  const std::string future = today_plus(40);
  exec(*bare.db, "INSERT INTO accounts (id, name, account_type) VALUES (1, 'Checking', 'checking');");
  unwrap(with_conn_mut(*bare.db, [&](Connection& c) -> Result<int> {
    const char* insert =
        "INSERT INTO recurring_bills (id, account_id, payee, amount, frequency, start_date, end_date, next_due_date,"
        " day_of_month) VALUES (?1, 1, ?2, -10, ?3, ?4, ?5, 'stale', ?6)";
    // Four bills, one for each way the next due date can come out, and each stored with the text
    // stale so that an untouched value is recognisable. Bill 1 starts 40 days ahead, bill 2 has a
    // start that is no date, bill 3 ended in 2001, and bill 4 is still running with a day of month
    // beyond 31.
    QTRY(c.execute(insert, {1, "Future", "monthly", future, nullptr, nullptr}));
    QTRY(c.execute(insert, {2, "Garbled", "monthly", "someday", nullptr, nullptr}));
    QTRY(c.execute(insert, {3, "Ended", "weekly", "2001-01-01", "2001-03-01", nullptr}));
    QTRY(c.execute(insert, {4, "Ongoing", "yearly", "2001-01-01", nullptr, 32}));
    QTRY(c.execute("INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_skipped) "
                   "VALUES (1, ?1, 1), (3, '2001-01-08', 0)",
                   {future}));
    return 0;
  }));
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  const int year = std::stoi(today.substr(0, 4));
  // ISO dates compare correctly as text, so the month and day decide the year: on 2025-06-15 the
  // text 06-15 is greater than 01-31, which gives 2026-01-31, while on 2025-01-31 itself the date
  // is still that day.
  const std::string next_january_31 = std::to_string(today.substr(5) <= "01-31" ? year : year + 1) + "-01-31";

  // Dropping a parent table in SQLite deletes its rows first, and with foreign keys enforced that
  // would cascade to the overrides. Both must still be there after the rebuild.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM recurring_bill_overrides"), 2);
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM recurring_bills WHERE day_of_week IS NOT NULL"), 0);
  EXPECT_EQ(query_strings(*bare.db, "SELECT frequency FROM recurring_bills ORDER BY id"),
            (Strings{"monthly", "monthly", "weekly", "yearly"}));
  // A future start is itself the next due date. The unreadable start and the ended bill fall back
  // to their start_date text, and day 32 is brought down to the last day of January.
  EXPECT_EQ(query_strings(*bare.db, "SELECT next_due_date FROM recurring_bills ORDER BY id"),
            (Strings{future, "someday", "2001-01-01", next_january_31}));
  // Foreign key enforcement must be on once the run is over, whatever the rebuild needed, and the
  // cascade tested below depends on it.
  EXPECT_EQ(query_int(*bare.db, "PRAGMA foreign_keys"), 1);
  // Overrides still follow their bill.
  exec(*bare.db, "DELETE FROM recurring_bills WHERE id = 1;");
  // The remaining override is the one for bill 3.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM recurring_bill_overrides"), 1);
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM recurring_bills"), 3);
}

TEST(RecomputeBalancesStep, RecalculatesEveryAccount) {
  Bare bare;
  ASSERT_TRUE(bare.through(14).ok());
  const std::string tomorrow = today_plus(1);
  unwrap(with_conn_mut(*bare.db, [&](Connection& c) -> Result<int> {
    // Both accounts get wrong balances on purpose, and B is inactive, so the test also shows that
    // the step does not skip inactive accounts.
    QTRY(c.execute_batch("INSERT INTO accounts (id, name, account_type, current_balance, balance_through_today, "
                         "is_active) VALUES (1, 'A', 'checking', 999, 999, 1), (2, 'B', 'savings', 0, 0, 0);"));
    const char* insert = "INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, ?2, 'p', ?3)";
    QTRY(c.execute(insert, {1, "2020-01-01", 100.0}));
    QTRY(c.execute(insert, {1, tomorrow, -30.0}));
    QTRY(c.execute(insert, {2, "2020-01-01", 5.0}));
    return 0;
  }));
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  // For A, the full balance is 100 - 30 = 70, while the balance through today leaves out
  // tomorrow's -30 and stays at 100. B has a single past entry of 5, so its two figures agree.
  EXPECT_EQ(query_strings(*bare.db, "SELECT current_balance || '/' || balance_through_today FROM accounts ORDER BY id"),
            (Strings{"70.0/100.0", "5.0/5.0"}));
  // The step must also fill in the running balance of the transactions, which the inserts above
  // left out.
  EXPECT_EQ(query_int(*bare.db, "SELECT count(*) FROM transactions WHERE balance_after IS NULL"), 0);
}

TEST(DataSteps, ConvertOnlyTheRowsTheyName) {
  Bare bare;
  ASSERT_TRUE(bare.through(12).ok());
  // Transaction 1 has two splits, -4 and -6, that add up to its amount of -10. Transaction 2 has
  // none, so has_splits must come out as 1 and 0 once the next steps have run.
  exec(*bare.db,
       "INSERT INTO accounts (id, name, account_type) VALUES (1, 'Checking', 'checking');"
       "INSERT INTO transactions (id, account_id, date, payee, amount) VALUES (1, 1, '2024-01-01', 'split', -10);"
       "INSERT INTO transactions (id, account_id, date, payee, amount) VALUES (2, 1, '2024-01-01', 'plain', -5);"
       "INSERT INTO transaction_splits (transaction_id, amount) VALUES (1, -4), (1, -6);");
  ASSERT_TRUE(bare.through(15).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT has_splits || '' FROM transactions ORDER BY id"), (Strings{"1", "0"}));

  // 016: only accepted downloads become 'matched'.
  exec(*bare.db,
       "INSERT INTO transactions (id, account_id, date, payee, amount, source, status, bank_transaction_id) VALUES"
       " (10, 1, '2024-02-01', 'pending', -1, 'imported', 'uncleared', 'b1'),"
       " (11, 1, '2024-02-01', 'accepted', -1, 'imported', 'cleared', 'b2'),"
       " (12, 1, '2024-02-01', 'qif', -1, 'imported', 'cleared', NULL);");
  ASSERT_TRUE(bare.through(23).ok());
  // Row 10 has a bank id but is still uncleared, so it remains a pending import. Row 11 has a bank
  // id and is cleared, so it becomes matched. Row 12 is cleared but has no bank id and keeps its
  // source.
  EXPECT_EQ(query_strings(*bare.db, "SELECT source FROM transactions WHERE id >= 10 ORDER BY id"),
            (Strings{"imported", "matched", "imported"}));

  // 024: investment accounts add downloads straight to the register.
  exec(*bare.db,
       "INSERT INTO accounts (id, name, account_type) VALUES (2, 'Broker', 'investment'), (3, 'Loan', 'loan');");
  ASSERT_TRUE(bare.through(30).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT auto_add_imports || '' FROM accounts ORDER BY id"), (Strings{"0", "1", "0"}));

  // 031: a zero basis is cleared only on bank-owned, dividend-only symbols.
  exec(*bare.db,
       "INSERT INTO holdings (account_id, symbol, cost_basis, remote_holding_id, source) VALUES"
       " (2, 'DIV', 0, 'r1', 'simplefin'), (2, 'BUY', 0, 'r2', 'simplefin'), (2, 'NONE', 0, 'r3', 'simplefin'),"
       " (2, 'HAND', 0, NULL, 'manual'), (2, 'NEAR', 0.0001, 'r4', 'simplefin');"
       "INSERT INTO investment_transactions (account_id, date, txn_type, symbol) VALUES"
       " (2, '2024-01-01', 'div', 'DIV'), (2, '2024-01-01', 'div', 'BUY'), (2, '2024-01-02', 'buy', 'BUY'),"
       " (2, '2024-01-01', 'div', 'HAND'), (2, '2024-01-01', 'div', 'NEAR');");
  // Each symbol but DIV misses one condition for clearing: BUY also has a purchase, NONE has no
  // transactions at all, HAND has no remote id, and the basis of NEAR is small but not zero.
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  EXPECT_EQ(query_strings(*bare.db, "SELECT symbol || '=' || coalesce(cost_basis, 'null') FROM holdings ORDER BY id"),
            (Strings{"DIV=null", "BUY=0.0", "NONE=0.0", "HAND=0.0", "NEAR=0.0001"}));
}

TEST(HoldingsCashStep, CashSourceIsAcceptedOnlyAfterTheRebuild) {
  Bare bare;
  ASSERT_TRUE(bare.through(22).ok());
  exec(*bare.db, "INSERT INTO accounts (id, name, account_type) VALUES (1, 'Broker', 'investment');"
                 "INSERT INTO holdings (account_id, symbol, shares, market_value, cost_basis) "
                 "VALUES (1, 'ABC', 2, 20, 15);");
  // Before the rebuild the CHECK on source does not know cash, so the row is refused. Nothing is
  // stored, and the same insert can be repeated afterwards.
  EXPECT_FALSE(with_conn_mut(*bare.db, [](Connection& c) {
                 return c.execute("INSERT INTO holdings (account_id, symbol, source) VALUES (1, '$CASH', 'cash')");
               }).ok());
  ASSERT_TRUE(run_migrations(*bare.db, fixups()).ok());
  exec(*bare.db, "INSERT INTO holdings (account_id, symbol, source) VALUES (1, '$CASH', 'cash');");
  // ABC must come through the copy with its value and basis intact. The cash row was inserted
  // without figures and shows the rebuilt table's defaults: 0 for the market value and null for
  // the cost basis.
  EXPECT_EQ(query_strings(*bare.db, "SELECT symbol || ' ' || market_value || ' ' || coalesce(cost_basis, 'null') "
                                    "FROM holdings ORDER BY id"),
            (Strings{"ABC 20.0 15.0", "$CASH 0.0 null"}));
}

// --- the schema's rules on a current ledger ---

TEST_F(LedgerTest, DeletingAnAccountTakesItsRowsAndClearsLinks) {
  const int64_t a = add_account("A");
  const int64_t b = add_account("B");
  const int64_t ta = add_transaction(a, "2025-01-01", -10);
  const int64_t tb = add_transaction(b, "2025-01-01", 10);
  // The two transactions refer to each other, so the links can be set only once both ids exist.
  exec("UPDATE transactions SET transfer_transaction_id = " + std::to_string(tb) + " WHERE id = " +
       std::to_string(ta) + "; UPDATE transactions SET transfer_transaction_id = " + std::to_string(ta) +
       " WHERE id = " + std::to_string(tb) + ";");
  insert("INSERT INTO transaction_splits (transaction_id, amount) VALUES (?1, -10)", {ta});
  insert("INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
         "VALUES (?1, 'x', -1, 'monthly', '2025-01-01', '2025-01-01')",
         {a});
  // Belongs to account B and merely transfers to A, so the delete must keep the bill and empty its
  // transfer_to_account_id.
  const int64_t bill_b = insert(
      "INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date, is_transfer, "
      "transfer_to_account_id) VALUES (?1, 'x', -1, 'monthly', '2025-01-01', '2025-01-01', 1, ?2)",
      {b, a});
  insert("INSERT INTO holdings (account_id, symbol) VALUES (?1, 'X')", {a});
  insert("INSERT INTO loan_terms (account_id, annual_rate_pct, payment_amount, payment_day_of_month) "
         "VALUES (?1, 5, 100, 1)",
         {a});
  insert("INSERT INTO import_fitids (transaction_id, fitid) VALUES (?1, 'F1')", {ta});
  exec("DELETE FROM accounts WHERE id = " + std::to_string(a));
  // The import id hangs on the transaction and not on the account, so the delete has to travel two
  // steps: from account to transaction, then to import_fitids. The splits go the same way.
  EXPECT_EQ(query_int("SELECT count(*) FROM import_fitids"), 0);
  // The transaction left over is B's side of the transfer. Its link to the deleted partner must be
  // null, as the check on transfer_transaction_id below confirms.
  EXPECT_EQ(query_int("SELECT count(*) FROM transactions"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM transaction_splits"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM holdings"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM loan_terms"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM transactions WHERE transfer_transaction_id IS NOT NULL"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM recurring_bills WHERE id = ?1 AND transfer_to_account_id IS NULL",
                      {bill_b}),
            1);
}

TEST_F(LedgerTest, CheckConstraintsRefuseValuesOutsideTheirSets) {
  const int64_t a = add_account("A");
  // Each statement is well formed apart from one value outside the rule, such as 91 for
  // auto_enter_days_ahead, just past the limit of 90. The last one differs: a category named
  // Internet already exists under parent 2, so UNIQUE(name, parent_id) refuses it and not a CHECK.
  const std::vector<std::pair<std::string, db::Params>> refused = {
      {"INSERT INTO accounts (name, account_type) VALUES ('x', 'brokerage')", {}},
      {"INSERT INTO transactions (account_id, date, payee, amount, status) VALUES (?1, 'd', 'p', 1, 'void')", {a}},
      {"INSERT INTO transactions (account_id, date, payee, amount, source) VALUES (?1, 'd', 'p', 1, 'typed')", {a}},
      {"INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
       "VALUES (?1, 'p', 1, 'daily', 'd', 'd')",
       {a}},
      {"INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date, "
       "auto_enter_days_ahead) VALUES (?1, 'p', 1, 'monthly', 'd', 'd', 91)",
       {a}},
      {"INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'csv')", {a}},
      {"INSERT INTO categories (name, parent_id, category_type) VALUES ('Internet', 2, 'expense')", {}},
  };
  for (const auto& [sql, params] : refused) {
    EXPECT_FALSE(with_conn_mut(db(), [&](Connection& c) { return c.execute(sql, params); }).ok()) << sql;
  }
  // The same kinds of statement with permitted values go through, so the refusals above come from
  // the values and not from the shape of the inserts.
  insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'manual_import')", {a});
  insert("INSERT INTO recurring_bills (account_id, payee, amount, frequency, start_date, next_due_date) "
         "VALUES (?1, 'p', 1, 'semimonthly', 'd', 'd')",
         {a});
  // The semimonthly bill is the sole row, since the refused inserts stored nothing. It did not
  // name auto_enter_days_ahead, so the 0 is the column's default.
  EXPECT_EQ(query_int("SELECT auto_enter_days_ahead FROM recurring_bills"), 0);
}

}  // namespace
}  // namespace quillora::db
