// Unlocking an encrypted 200,000-row ledger in 12 accounts beside its floor:
// one Argon2id derivation at the write costs and "PRAGMA integrity_check" on a
// freshly keyed connection, the two costs no unlock can avoid.
// Each iteration times both, which one goes first alternating; the page cache of the operating system
// is warm for both. "ratio" is unlock time over the floor, "cpu_ratio" the
// same in the process's CPU time, steadier on a loaded machine. Target: at
// most 1.15.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "platform/argon2.h"
#include "services/register/accounts/recalculate.h"
#include "services/session/ledger_open/session.h"
#include "state/migration.h"
#include "support/stream_floor.h"
#include "support/target.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 12;
constexpr int kRows = 200000;
constexpr const char* kPassword = "bench password";

class UnlockLedger {
 public:
  static UnlockLedger& get() {
    static UnlockLedger ledger;
    return ledger;
  }

  const std::filesystem::path& path() const { return path_; }
  const db::FileKey& key() const { return *key_; }
  state::Migration& migration() { return migration_; }

 private:
  UnlockLedger() {
    dir_ = std::filesystem::temp_directory_path() / "quillora-unlock-bench";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    ::setenv("QUILLORA_DATA_DIR", (dir_ / "data").c_str(), 1);
    path_ = dir_ / "ledger.db";
    auto made = services::ledger_open::initialize_database(
        migration_, [this](services::ledger_open::OpenedLedger opened) { fill(*opened.database); }, kPassword,
        path_.string());
    if (!made.ok()) std::fprintf(stderr, "initialize: %s\n", made.error().display().c_str());
  }

  void fill(const db::Database& database) {
    key_ = database.file_key().value();
    auto r = db::with_transaction(database, [](db::Connection& c) -> Result<void> {
      for (int a = 1; a <= kAccounts; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, 'checking')",
                       {"Account " + std::to_string(a)}));
      }
      db::Statement insert = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, memo, amount, status) "
          "VALUES (?1, ?2, ?3, ?4, ?5, 'cleared')"));
      for (int i = 0; i < kRows; ++i) {
        char date[16];
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 4 + i % 20, 1 + i % 12, 1 + i % 28);
        QTRY(insert.execute({int64_t{1 + i % kAccounts}, std::string(date), "Payee " + std::to_string(i % 500),
                             "Memo " + std::to_string(i % 97), (i % 3 == 0 ? 250.0 : -12.34) - i % 100}));
      }
      return {};
    });
    if (!r.ok()) std::fprintf(stderr, "fill: %s\n", r.error().display().c_str());
    // Balances as the program leaves them, so an unlock finds nothing stale.
    (void)services::accounts::recalculate_all_accounts(database);
  }

  std::filesystem::path dir_, path_;
  std::optional<db::FileKey> key_;
  state::Migration migration_;
};

// The floor: derive a key as an unlock does, then check the whole file.
bool bare_unlock(const UnlockLedger& ledger) {
  std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 32> derived{};
  const std::string password = kPassword;
  platform::Argon2Input input{{reinterpret_cast<const unsigned char*>(password.data()), password.size()}, salt};
  if (!platform::argon2_derive(platform::Argon2Type::kArgon2id, platform::kArgon2Version13, platform::kArgon2WriteParams,
                               input, derived)
           .ok()) {
    return false;
  }
  sqlite3* conn = nullptr;
  sqlite3_open_v2(ledger.path().c_str(), &conn, db::kReaderOpenFlags, nullptr);
  const std::string key = "PRAGMA key = \"x'" + db::hex_key(ledger.key()) + "'\";";
  sqlite3_exec(conn, key.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(conn, std::string(db::kReaderPragmas).c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn, "PRAGMA integrity_check;", -1, &st, nullptr);
  const bool intact = sqlite3_step(st) == SQLITE_ROW &&
                      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  sqlite3_close(conn);
  return intact;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Medians of the iterations, as every other case: a mean let one unlock that
// the machine slowed move the ratio past its target.
void BM_Unlock_EncryptedLedger(benchmark::State& state) {
  auto& ledger = UnlockLedger::get();
  std::vector<double> layer_s, bare_s, layer_cpu, bare_cpu;
  auto unlock = [&] {
    // The opened ledger is closed outside the timing: an unlock keeps it open.
    std::unique_ptr<db::Database> kept;
    auto t0 = Clock::now();
    double c0 = process_cpu_seconds();
    auto unlocked = services::ledger_open::unlock_database(
        ledger.migration(), [&](services::ledger_open::OpenedLedger opened) { kept = std::move(opened.database); },
        kPassword);
    layer_cpu.push_back(process_cpu_seconds() - c0);
    layer_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!unlocked.ok()) state.SkipWithError(unlocked.error().display().c_str());
  };
  auto floor = [&] {
    auto t1 = Clock::now();
    double c1 = process_cpu_seconds();
    const bool intact = bare_unlock(ledger);
    bare_cpu.push_back(process_cpu_seconds() - c1);
    bare_s.push_back(std::chrono::duration<double>(Clock::now() - t1).count());
    if (!intact) state.SkipWithError("bare integrity check failed");
  };
  bool unlock_first = true;
  for (auto _ : state) {
    if (unlock_first) {
      unlock();
      floor();
    } else {
      floor();
      unlock();
    }
    unlock_first = !unlock_first;
  }
  if (layer_s.empty() || bare_s.empty()) return;
  state.counters["layer_median_ms"] = benchmark::Counter(bench::median_of(layer_s) * 1e3);
  state.counters["bare_median_ms"] = benchmark::Counter(bench::median_of(bare_s) * 1e3);
  bench::report_ratio(state, bench::ratio_of(bench::median_of(layer_s), bench::median_of(bare_s)), 1.15);
  state.counters["cpu_ratio"] = bench::ratio_of(bench::median_of(layer_cpu), bench::median_of(bare_cpu));
}

}  // namespace

BENCHMARK(BM_Unlock_EncryptedLedger)->Unit(benchmark::kMillisecond)->Iterations(8);
