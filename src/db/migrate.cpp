#include "db/migrate.h"

#include <date/date.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <set>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate_internal.h"
#include "db/migration_texts.h"
#include "logging/log.h"
#include "platform/calendar.h"

#ifndef QUILLORA_DOWNLOAD_URL
#define QUILLORA_DOWNLOAD_URL "https://quillora.app/download"
#endif

namespace quillora::db {

using error::ok;
namespace {

constexpr std::string_view kTarget = "quillora_lib::db::migrations";

constexpr std::string_view kAccountTypes020 = "020_account_types";
constexpr std::string_view kRecurringAnchors003 = "003_recurring_bill_anchors";
constexpr std::string_view kRecomputeThroughToday015 = "015_recompute_balance_through_today";

constexpr std::string_view kNarrowAccountTypes = "('checking', 'savings', 'credit_card')";
constexpr std::string_view kWideAccountTypes = "('checking', 'savings', 'credit_card', 'investment', 'loan')";

// Days between today and the horizon of the step-003 fix-up (63072000 s).
constexpr int kNextDueHorizonDays = 730;

// Steps an older build may still open. Listed by hand, not derived from the
// step files: a future breaking step is one left off this list.
constexpr std::array<std::string_view, 31> kNonBreakingMigrations = {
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

// Kept apart from the numbered steps so that a ledger carrying them still
// records exactly the 31 steps. Append only; never reuse a step's names.
const std::vector<SchemaAddition>& schema_addition_list() {
  static const std::vector<SchemaAddition> list = {
      // Marks an occurrence of an auto-entry bill that the user took back.
      {"recurring_bill_overrides", "is_unentered",
       "ALTER TABLE recurring_bill_overrides ADD COLUMN is_unentered INTEGER NOT NULL DEFAULT 0;"},
      // The FITID a file import keeps beside each row it writes, deleted with
      // the row; kept out of bank_transaction_id, which would make an
      // uncleared file row a pending import.
      {"import_fitids", "",
       "CREATE TABLE IF NOT EXISTS import_fitids ("
       "transaction_id INTEGER PRIMARY KEY REFERENCES transactions(id) ON DELETE CASCADE, "
       "fitid TEXT NOT NULL);"},
      // When a connection's rows last landed (a sync that ended "ok" or
      // "warning"): the next download reaches back to it, so a gap between
      // syncs loses no row. last_sync cannot serve, as failures write it too.
      {"bank_connections", "last_good_sync",
       "ALTER TABLE bank_connections ADD COLUMN last_good_sync TEXT;\n"
       "UPDATE bank_connections SET last_good_sync = last_sync WHERE last_sync_status IN ('ok', 'warning');"},
      // The register's rows (every row but a pending import) per account:
      // the register's count reads this index alone rather than every row of
      // the account. Without the date: an (account_id, date) index on these
      // rows would draw the reports' date ranges away from
      // idx_transactions_account_date onto a second index of the same order.
      {"transactions", "",
       "CREATE INDEX IF NOT EXISTS idx_transactions_register_account ON transactions(account_id)\n"
       "    WHERE NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL);"},
      // The same rows by payee and date: payee suggestions count each
      // payee's rows and find its latest date from the index alone, and seek
      // only the shown payees' latest rows.
      {"transactions", "",
       "CREATE INDEX IF NOT EXISTS idx_transactions_register_payee ON transactions(payee, date)\n"
       "    WHERE NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL);"},
  };
  return list;
}

const std::vector<Migration>& migration_list() {
  static const std::vector<Migration> list = [] {
    std::vector<Migration> out;
    for (const auto& m : generated::kMigrationTexts) out.push_back(Migration{m.name, m.sql});
    return out;
  }();
  return list;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string join_names(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

Result<void> ensure_migrations_table(const Database& db) {
  return with_conn_mut(db, [](Connection& c) {
    return c.execute_batch(
        "CREATE TABLE IF NOT EXISTS _migrations ("
        "name TEXT PRIMARY KEY, "
        "applied_at TEXT NOT NULL DEFAULT (datetime('now')))");
  });
}

Result<void> ensure_breaking_column(const Database& db) {
  return with_conn_mut(db, [](Connection& c) -> Result<void> {
    const int64_t n = QTRY(c.query_row("SELECT count(*) FROM pragma_table_info('_migrations') WHERE name = 'breaking'",
                                       {}, [](const Row& r) { return r.get<int64_t>(0); }));
    if (n == 0) QTRY(c.execute_batch("ALTER TABLE _migrations ADD COLUMN breaking INTEGER NOT NULL DEFAULT 0;"));
    return ok();
  });
}

Result<std::vector<AppliedMigration>> list_applied_migrations(const Database& db) {
  return with_conn(db, [](Connection& c) {
    return c.query_map("SELECT name, breaking FROM _migrations", {}, [](const Row& r) {
      return AppliedMigration{r.get<std::string>(0), r.get<int64_t>(1) != 0};
    });
  });
}

Result<bool> is_migration_applied(const Database& db, std::string_view name) {
  return with_conn(db, [&](Connection& c) -> Result<bool> {
    const int64_t n = QTRY(c.query_row("SELECT count(*) FROM _migrations WHERE name = ?1", {name},
                                       [](const Row& r) { return r.get<int64_t>(0); }));
    return n > 0;
  });
}

// Runs `sql` and records `name`, with `in_step` (when given) run inside the
// same transaction after the SQL: a failure anywhere rolls all of it back.
Result<void> apply_migration(const Database& db, std::string_view name, std::string_view sql, bool breaking,
                             const std::function<Result<void>(Connection&)>& in_step) {
  return with_conn_mut(db, [&](Connection& conn) {
    return conn.transaction([&](Connection& c) -> Result<void> {
      QTRY(c.execute_batch(sql));
      if (in_step) QTRY(in_step(c));
      QTRY(c.execute("INSERT INTO _migrations (name, breaking) VALUES (?1, ?2)", {name, breaking}));
      return ok();
    });
  });
}

Result<std::string> read_accounts_schema_sql(Connection& c) {
  return c.query_row("SELECT sql FROM sqlite_master WHERE type='table' AND name='accounts'", {},
                     [](const Row& r) { return r.get<std::string>(0); });
}

// Step 020: widens the account_type CHECK of `accounts` by editing its text
// in sqlite_master. Rebuilding `accounts` instead would have to cascade
// through every table that references it.
Result<void> widen_account_type_check(const Database& db) {
  return with_conn_mut(db, [](Connection& conn) {
    return conn.transaction([](Connection& c) -> Result<void> {
      const std::string before = QTRY(read_accounts_schema_sql(c));
      if (contains(before, kWideAccountTypes)) {
        QTRY(c.execute("INSERT OR IGNORE INTO _migrations (name) VALUES ('020_account_types')"));
        return ok();
      }
      if (!contains(before, kNarrowAccountTypes)) {
        return AppError::internal(fmt::format(
            "accounts schema text does not contain the expected account_type CHECK; refusing to widen. Schema: {}",
            before));
      }
      const int64_t version =
          QTRY(c.query_row("PRAGMA schema_version", {}, [](const Row& r) { return r.get<int64_t>(0); }));
      QTRY(c.execute_batch("PRAGMA writable_schema=ON;"));
      // writable_schema belongs to the connection, not the transaction: switch
      // it off again on every path, so a failure cannot leave it on.
      struct WritableSchemaOff {
        Connection& c;
        bool armed = true;
        ~WritableSchemaOff() {
          if (armed) (void)c.execute_batch("PRAGMA writable_schema=OFF;");
        }
      } off_guard{c};
      QTRY(c.execute("UPDATE sqlite_master SET sql = replace(sql, ?1, ?2) WHERE type='table' AND name='accounts'",
                     {kNarrowAccountTypes, kWideAccountTypes}));
      const std::string after = QTRY(read_accounts_schema_sql(c));
      if (!contains(after, kWideAccountTypes)) {
        return AppError::internal("account_type CHECK widening did not take; rolling back");
      }
      QTRY(c.execute_batch(fmt::format("PRAGMA schema_version = {};", version + 1)));
      off_guard.armed = false;
      QTRY(c.execute_batch("PRAGMA writable_schema=OFF;"));
      QTRY(c.execute("INSERT INTO _migrations (name) VALUES ('020_account_types')"));
      return ok();
    });
  });
}

Result<void> integrity_check_after_020(const Database& db) {
  return with_conn(db, [](Connection& c) -> Result<void> {
    const std::string verdict =
        QTRY(c.query_row("PRAGMA integrity_check", {}, [](const Row& r) { return r.get<std::string>(0); }));
    if (verdict != "ok") return AppError::internal(fmt::format("integrity_check after migration 020: {}", verdict));
    return ok();
  });
}

Result<std::vector<int64_t>> list_account_ids(const Database& db) {
  return with_conn(db, [](Connection& c) {
    return c.query_map("SELECT id FROM accounts", {}, [](const Row& r) { return r.get<int64_t>(0); });
  });
}

struct StoredSchedule {
  int64_t id;
  std::string start_date;
  std::optional<std::string> end_date;
  std::string frequency;
  int64_t interval_count;
  std::optional<int64_t> day_of_month;
  std::optional<int64_t> day_of_week;
};

Result<std::vector<StoredSchedule>> list_recurring_schedules(Connection& c) {
  return c.query_map(
      "SELECT id, start_date, end_date, frequency, interval_count, day_of_month, day_of_week FROM recurring_bills", {},
      [](const Row& r) {
        return StoredSchedule{r.get<int64_t>(0),
                              r.get<std::string>(1),
                              r.get<std::optional<std::string>>(2),
                              r.get<std::string>(3),
                              r.get<int64_t>(4),
                              r.get<std::optional<int64_t>>(5),
                              r.get<std::optional<int64_t>>(6)};
      });
}

std::optional<date::sys_days> parse_ymd(std::string_view text) {
  const auto ymd = platform::parse_ymd(text);
  if (!ymd) return std::nullopt;
  return date::sys_days{*ymd};
}

std::optional<int32_t> narrow(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<int32_t>(std::clamp<int64_t>(*v, INT32_MIN, INT32_MAX));
}

// Step 003's fix-up: every bill's next due date from its (possibly new)
// schedule, the first occurrence from max(start, today) to today + 730 days.
// Overrides are not consulted. Runs inside step 003's transaction.
Result<void> recompute_next_due_dates(Connection& c, const MigrationFixups& fixups, std::string_view today) {
  const auto today_days = parse_ymd(today);
  if (!today_days) return AppError::internal(fmt::format("today is not a date: {}", today));
  const std::string horizon = platform::format_ymd(date::year_month_day{*today_days + date::days{kNextDueHorizonDays}});
  const std::vector<StoredSchedule> bills = QTRY(list_recurring_schedules(c));
  for (const StoredSchedule& bill : bills) {
    const auto start = parse_ymd(bill.start_date);
    const std::string window_start = start && *start >= *today_days ? bill.start_date : std::string(today);
    std::optional<std::string_view> end;
    if (bill.end_date) end = *bill.end_date;
    const std::vector<std::string> dates = fixups.occurrence_dates(
        bill.start_date, end, bill.frequency,
        static_cast<int32_t>(std::clamp<int64_t>(bill.interval_count, INT32_MIN, INT32_MAX)),
        narrow(bill.day_of_month), narrow(bill.day_of_week), window_start, horizon);
    const std::string next = dates.empty() ? bill.start_date : dates.front();
    QTRY(c.execute("UPDATE recurring_bills SET next_due_date = ?1 WHERE id = ?2", {next, bill.id}));
  }
  logging::info(kTarget, "Recomputed next_due_date for all recurring bills");
  return ok();
}

// Step 015's fix-up. A failing account is logged and skipped: every unlock
// recalculates every account again, so nothing stays stale for long, and one
// bad account must not keep the ledger from opening.
void recalculate_all_accounts(const Database& db, const MigrationFixups& fixups) {
  auto ids = list_account_ids(db);
  if (!ids.ok()) {
    logging::warn(kTarget, "Could not list accounts to recompute balance_through_today error={}",
                  ids.error());
    return;
  }
  for (int64_t id : ids.value()) {
    auto done = fixups.recalculate_account(db, id);
    if (!done.ok()) {
      logging::warn(kTarget, "Recalculating an account failed account_id={} error={}", id, done.error());
    }
  }
  logging::info(kTarget, "Recomputed balance_through_today for all accounts");
}

Result<void> set_foreign_keys(const Database& db, bool on) {
  return with_conn_mut(db, [on](Connection& c) {
    return c.execute_batch(on ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;");
  });
}

}  // namespace

std::span<const Migration> migrations() { return migration_list(); }

std::span<const SchemaAddition> schema_additions() { return schema_addition_list(); }

bool is_non_breaking_migration(std::string_view name) {
  return std::find(kNonBreakingMigrations.begin(), kNonBreakingMigrations.end(), name) !=
         kNonBreakingMigrations.end();
}

std::string breaking_skew_message() {
  return "This ledger was upgraded by a newer version of Quillora and cannot be opened by the version you are "
         "running. Nothing has been changed. Download the current version from " QUILLORA_DOWNLOAD_URL
         " and install it, then open this file again.";
}

Result<ForwardSkew> check_forward_skew(const Database& db) {
  std::set<std::string_view> known;
  for (const Migration& m : migrations()) known.insert(m.name);
  const std::vector<AppliedMigration> applied = QTRY(list_applied_migrations(db));
  std::vector<std::string> breaking;
  std::vector<std::string> non_breaking;
  for (const AppliedMigration& row : applied) {
    if (known.count(row.name)) continue;
    (row.breaking ? breaking : non_breaking).push_back(row.name);
  }
  if (!breaking.empty()) return ForwardSkew{ForwardSkew::Kind::kBreaking, std::move(breaking)};
  if (!non_breaking.empty()) return ForwardSkew{ForwardSkew::Kind::kNonBreaking, std::move(non_breaking)};
  return ForwardSkew{};
}

Result<void> run_migrations(const Database& db, const MigrationFixups& fixups) {
  return internal::run_migrations_through(db, fixups, migrations().size(), platform::local_today());
}

namespace internal {

Result<void> run_migrations_through(const Database& db, const MigrationFixups& fixups, size_t step_count,
                                    std::string_view today) {
  if (!fixups.recalculate_account || !fixups.occurrence_dates) {
    return AppError::internal("migration fix-ups are missing");
  }
  QTRY(ensure_migrations_table(db));
  QTRY(ensure_breaking_column(db));

  const ForwardSkew skew = QTRY(check_forward_skew(db));
  if (skew.kind == ForwardSkew::Kind::kBreaking) {
    logging::warn(kTarget,
                  "Refusing to open: ledger carries a breaking migration this binary does not know unknown=[{}]",
                  logging::step(join_names(skew.unknown)));
    return AppError::message(breaking_skew_message());
  }
  if (skew.kind == ForwardSkew::Kind::kNonBreaking) {
    logging::warn(kTarget, "Opening a ledger also used by a newer version of Quillora (non-breaking skew) unknown=[{}]",
                  logging::step(join_names(skew.unknown)));
  }

  const auto steps = migrations();
  const size_t limit = std::min(step_count, steps.size());
  for (size_t i = 0; i < limit; ++i) {
    const Migration& step = steps[i];
    if (QTRY(is_migration_applied(db, step.name))) continue;
    logging::info(kTarget, "Applying migration migration={}", logging::step(step.name));

    if (step.name == kAccountTypes020) {
      QTRY(widen_account_type_check(db));
      QTRY(integrity_check_after_020(db));
      logging::info(kTarget, "Migration applied migration={}", logging::step(step.name));
      continue;
    }

    const bool breaking = !is_non_breaking_migration(step.name);
    if (step.name == kRecurringAnchors003) {
      // The rebuild drops recurring_bills; with foreign keys on, that drop
      // would cascade into recurring_bill_overrides. The pragma has no effect
      // inside a transaction, so it is switched around the step.
      QTRY(set_foreign_keys(db, false));
      auto applied = apply_migration(db, step.name, step.sql, breaking,
                                     [&](Connection& c) { return recompute_next_due_dates(c, fixups, today); });
      auto restored = set_foreign_keys(db, true);
      QTRY(std::move(applied));
      QTRY(std::move(restored));
    } else {
      QTRY(apply_migration(db, step.name, step.sql, breaking, {}));
    }
    logging::info(kTarget, "Migration applied migration={}", logging::step(step.name));

    if (step.name == kRecomputeThroughToday015) recalculate_all_accounts(db, fixups);
  }
  if (step_count < steps.size()) return ok();
  return apply_schema_additions(db, schema_additions());
}

Result<void> apply_schema_additions(const Database& db, std::span<const SchemaAddition> additions) {
  if (additions.empty()) return ok();
  return with_conn_mut(db, [&](Connection& conn) {
    return conn.transaction([&](Connection& c) -> Result<void> {
      for (const SchemaAddition& addition : additions) {
        if (!addition.column.empty()) {
          const int64_t present =
              QTRY(c.query_row("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2",
                               {addition.table, addition.column}, [](const Row& r) { return r.get<int64_t>(0); }));
          if (present > 0) continue;
          logging::info(kTarget, "Adding column table={} column={}", logging::key(addition.table),
                        logging::key(addition.column));
        }
        QTRY(c.execute_batch(addition.sql));
      }
      return ok();
    });
  });
}

}  // namespace internal
}  // namespace quillora::db
