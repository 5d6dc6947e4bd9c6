// import_qif on a generated 100,000-row QIF file (two accounts, 10% of the
// rows transfers written on both sides, 5% split rows, check numbers),
// imported account by account with skip-duplicates on into a fresh ledger,
// beside bare prepared INSERTs of the same rows in one transaction into the
// same schema. Reports rows per second of both and the ratio import / bare;
// target at most 2. The import's time includes the balance recalculation
// of the touched accounts after its commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/import/file_import/import_writer.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "services/import/qif_parser/qif_parser.h"
#include "support/target.h"

namespace {

using namespace quillora;
using services::file_import::ImportQifOptions;
using services::file_import::ParsedQifTransaction;

// Each section holds 45,000 plain or split rows and 5,000 transfer rows, so the two give 2 *
// (45,000 + 5,000) = 100,000 rows, a transfer pair counting once in either section.
constexpr int kPlainPerAccount = 45000;  // of them every 9th a split row
constexpr int kTransferPairs = 5000;
constexpr int kCategories = 20;

// Both accounts' sections: plain and split rows, then the transfers, each
// pair once from either side.
std::string generated_qif() {
  std::string out;
  // 12 MiB are reserved up front, so that the many small appends need not keep growing and copying
  // the string.
  out.reserve(12 << 20);
  const char* names[2] = {"Checking", "Savings"};
  for (int side = 0; side < 2; ++side) {
    out += fmt::format("!Account\nN{}\nTBank\n^\n!Type:Bank\n", names[side]);
    for (int i = 0; i < kPlainPerAccount; ++i) {
      // The day number stays in 0..3649 and is spread over years of 12 months with 28 days (336
      // days), so each date exists in the calendar. For i = 100 on side 0, day 700 gives month 1 +
      // 25 % 12 = 2, day 1 + 0 = 1 and year 2014 + 2, written as 02/01/2016.
      const int day = (i * 7 + side) % 3650;
      out += fmt::format("D{:02}/{:02}/{}\n", 1 + day / 28 % 12, 1 + day % 28, 2014 + day / 336);
      // The amount is below zero for each i, and the two sides differ by a quarter: i = 10 gives
      // -10.25 in Checking and -10.50 in Savings.
      const double amount = -1.0 * (i % 997) - 0.25 * (1 + side);
      out += fmt::format("T{:.2f}\n", amount);
      if (i % 5 == 0) out += fmt::format("N{}\n", 1000 + i);
      out += fmt::format("PPayee {}\n", (i * 13 + side) % 700);
      if (i % 9 == 0) {
        // The L line repeats the first split's category, and the second split takes the next one,
        // wrapping at the end: i = 99 uses Cat 19 and Cat 0. Only the first split has a memo line.
        out += fmt::format("LCat {}\nSCat {}\n${:.2f}\nEpart\nSCat {}\n${:.2f}\n", i % kCategories,
                           i % kCategories, amount / 2, (i + 1) % kCategories, amount - amount / 2);
      } else {
        out += fmt::format("LCat {}\n", i % kCategories);
      }
      out += "^\n";
    }
    // Date, payee and size of the amount depend on t alone, so the two sides of a pair agree in
    // them and differ in sign and in the account named in brackets. For t = 400 Checking gets
    // -99.12 with L[Savings], and Savings gets 99.12 with L[Checking].
    for (int t = 0; t < kTransferPairs; ++t) {
      const int day = (t * 11) % 3650;
      const double amount = (10.0 + t % 311 + 0.01 * (t % 97)) * (side == 0 ? -1 : 1);
      out += fmt::format("D{:02}/{:02}/{}\nT{:.2f}\nPMove {}\nL[{}]\n^\n", 1 + day / 28 % 12, 1 + day % 28,
                         2014 + day / 336, amount, t, names[1 - side]);
    }
  }
  return out;
}

struct Rows {
  std::vector<std::vector<ParsedQifTransaction>> accounts;
  std::size_t count = 0;
};

// The file is generated and parsed once, on the first call, and the rows are kept until the
// process ends. If parsing fails, the error is printed and the result has no accounts, so loops
// over it do nothing.
const Rows& parsed_rows() {
  static const Rows* rows = [] {
    auto parsed = services::qif_parser::parse_qif(generated_qif());
    auto* out = new Rows;
    if (!parsed.ok()) {
      std::fprintf(stderr, "parse: %s\n", parsed.error().display().c_str());
      return out;
    }
    for (auto& a : parsed->accounts) {
      out->count += a.transactions.size();
      out->accounts.push_back(std::move(a.transactions));
    }
    return out;
  }();
  return *rows;
}

// A fresh ledger with its two accounts and the file's categories.
std::unique_ptr<db::Database> fresh_ledger(const std::filesystem::path& path) {
  // The -wal and -shm files go together with the database, since SQLite would otherwise find an
  // earlier run's log beside the new file. Removing a file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, nullptr);
  auto db = std::make_unique<db::Database>(path, "", std::nullopt, std::move(writer).value());
  // Migrations must run before the inserts below, which need their tables. A failure here or in
  // the fill is printed, and the ledger is still returned.
  auto migrated = db::run_migrations(*db, services::migration_fixups::standard_fixups());
  if (!migrated.ok()) std::fprintf(stderr, "migrations: %s\n", migrated.error().display().c_str());
  auto filled = db::with_transaction(*db, [](db::Connection& c) -> Result<void> {
    // The ids are set by hand because both sides of the benchmark address account a of the parsed
    // file as a + 1: Checking is 1 and Savings 2, in the order of the file's sections.
    QTRY(c.execute("INSERT INTO accounts (id, name, account_type) VALUES (1, 'Checking', 'checking'), "
                   "(2, 'Savings', 'savings')"));
    for (int k = 0; k < kCategories; ++k) {
      // Category k gets id 100000 + k, the same rule that fills category_mapping in the benchmark;
      // change both together.
      QTRY(c.execute("INSERT INTO categories (id, name, category_type) VALUES (?1, ?2, 'expense')",
                     {100000 + k, fmt::format("Cat {}", k)}));
    }
    return {};
  });
  if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
  return db;
}

// The same rows with bare prepared statements in one transaction.
void bare_insert(sqlite3* db, const Rows& rows) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* line = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, "
                     "status, source, transfer_account_name, has_splits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                     "'imported', ?9, ?10)",
                     -1, &row, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                     -1, &line, nullptr);
  // Resetting a statement keeps its bindings, so a missing value has to be bound as NULL or the
  // previous row's text would be stored again. SQLITE_TRANSIENT makes SQLite copy the text, which
  // the transfer target below needs: its optional is a temporary that is gone before the step.
  auto text = [](sqlite3_stmt* st, int i, const std::optional<std::string>& s) {
    if (s) {
      sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, i);
    }
  };
  for (std::size_t a = 0; a < rows.accounts.size(); ++a) {
    for (const ParsedQifTransaction& t : rows.accounts[a]) {
      sqlite3_bind_int64(row, 1, static_cast<sqlite3_int64>(a + 1));
      text(row, 2, t.date);
      text(row, 3, t.payee);
      // Transfers and split parents carry no category of their own. Other rows take the fixed id
      // 100000, so no name lookup counts towards the bare time.
      if (t.is_transfer || !t.splits.empty()) {
        sqlite3_bind_null(row, 4);
      } else {
        sqlite3_bind_int64(row, 4, 100000);
      }
      text(row, 5, t.memo);
      sqlite3_bind_double(row, 6, t.amount.value_or(0));
      text(row, 7, t.check_number);
      sqlite3_bind_text(row, 8, "uncleared", -1, SQLITE_STATIC);
      text(row, 9, t.is_transfer ? t.extras().transfer_target : std::nullopt);
      sqlite3_bind_int(row, 10, t.splits.empty() ? 0 : 1);
      sqlite3_step(row);
      sqlite3_reset(row);
      // The parent's rowid is read before the splits go in, because each split insert on this
      // connection changes the last rowid.
      const sqlite3_int64 parent = sqlite3_last_insert_rowid(db);
      for (std::size_t i = 0; i < t.splits.size(); ++i) {
        sqlite3_bind_int64(line, 1, parent);
        sqlite3_bind_int64(line, 2, 100000);
        sqlite3_bind_double(line, 3, t.splits[i].amount.value_or(0));
        text(line, 4, t.splits[i].memo);
        sqlite3_bind_int64(line, 5, static_cast<sqlite3_int64>(i));
        sqlite3_step(line);
        sqlite3_reset(line);
      }
    }
  }
  sqlite3_finalize(row);
  sqlite3_finalize(line);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_ImportQif(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Rows& rows = parsed_rows();
  const auto dir = std::filesystem::temp_directory_path();
  double bare_s = 0, import_s = 0;
  std::int64_t imported = 0, linked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Both ledgers are rebuilt for each iteration, as rows left from the previous one would count
    // as duplicates. The bare one is built the same way to get the same schema, then released
    // before the plain connection opens its file.
    auto bare_db = fresh_ledger(dir / "quillora-import-bench-bare.db");
    bare_db.reset();
    sqlite3* bare = nullptr;
    sqlite3_open_v2((dir / "quillora-import-bench-bare.db").c_str(), &bare, db::kWriterOpenFlags, nullptr);
    sqlite3_exec(bare, std::string(db::kWriterPragmas).c_str(), nullptr, nullptr, nullptr);
    auto ledger = fresh_ledger(dir / "quillora-import-bench.db");
    // The options, with their copies of the rows and the category map, are built before the clock
    // starts, so that copying is not charged to the import.
    std::vector<ImportQifOptions> options;
    for (std::size_t a = 0; a < rows.accounts.size(); ++a) {
      ImportQifOptions o;
      o.target_account_id = static_cast<std::int64_t>(a + 1);
      o.source_account_index = a;
      o.transactions = rows.accounts[a];
      for (int k = 0; k < kCategories; ++k) o.category_mapping[fmt::format("Cat {}", k)] = 100000 + k;
      o.skip_duplicates = true;
      options.push_back(std::move(o));
    }
    state.ResumeTiming();

    auto t0 = Clock::now();
    bare_insert(bare, rows);
    auto t1 = Clock::now();
    // Reset in each iteration, so the printed count is that of the last run and not a sum over the
    // three.
    imported = 0;
    // The accounts are imported in file order, so the Checking side of each transfer is handled
    // before its Savings side.
    for (const ImportQifOptions& o : options) {
      auto result = services::file_import::import_qif(*ledger, o);
      if (!result.ok()) {
        state.SkipWithError(result.error().display().c_str());
        return;
      }
      imported += result->imported;
    }
    auto t2 = Clock::now();
    // The counters and the ratio come from these sums. The benchmark's own time covers both sides
    // together and cannot tell them apart.
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    import_s += std::chrono::duration<double>(t2 - t1).count();

    state.PauseTiming();
    sqlite3_close(bare);
    // This counts rows, not pairs: if both sides of the 5,000 pairs are linked, the result is
    // 10,000. A failed query shows as -1.
    auto pairs = db::with_conn_mut(*ledger, [](db::Connection& c) {
      return c.query_row("SELECT count(*) FROM transactions WHERE transfer_transaction_id IS NOT NULL", {},
                         [](const db::Row& r) { return r.get<std::int64_t>(0); });
    });
    linked = pairs.ok() ? *pairs : -1;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const double count = static_cast<double>(rows.count);
  // Rows per second over the whole run: 100,000 rows in 3 iterations that took 1.5 s together give
  // 200,000.
  state.counters["bare_rows_per_s"] = bare_s > 0 ? count * n / bare_s : 0;
  state.counters["import_rows_per_s"] = import_s > 0 ? count * n / import_s : 0;
  bench::report_ratio(state, bench::ratio_of(import_s, bare_s), 2);
  std::printf(
      "import_qif: %zu rows (%lld imported, %lld linked), bare %.0f rows/s, import %.0f rows/s, ratio %.2f "
      "(target <= 2)\n",
      rows.count, static_cast<long long>(imported), static_cast<long long>(linked), count * n / bare_s,
      count * n / import_s, bare_s > 0 ? import_s / bare_s : 0);
}
BENCHMARK(BM_ImportQif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
