// The register's whole-account answer: list_transactions with no limit on an
// account of 58,000 rows (of 100,000; a tenth of them transfers, others with
// memos, check numbers and categories), the answer's text as the command
// gives it to the host, beside its floor in the same run: the same statement
// stepped bare on a plain sqlite3 connection, every row written bare as a
// JSON object keyed by its column names. The two alternate; the ratio is the
// median of the pairs' ratios, target at most 2. BM_RegisterWholeAccountMemory:
// the peak resident memory of one answer against the bound, the ledger's
// size + 150 MiB (target: peak / bound at most 1).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/transactions/transactions.h"
#include "db/access.h"
#include "db/database.h"
#include "services/register/transactions/register_query.h"
#include "services/register/transactions/transaction.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"
#include "support/stream_floor.h"

namespace {

using namespace quillora;
namespace tx = services::transactions;

constexpr int kRows = 100000;
constexpr int kBigRows = 58000;
constexpr int64_t kBigAccount = 1;

struct AnswerLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;
};

AnswerLedger& ledger() {
  static AnswerLedger* l = [] {
    auto* out = new AnswerLedger;
    out->path = bench::fresh_bench_ledger_path("quillora-register-answer-bench");
    out->db = bench::filled_bench_ledger(out->path, [](db::Connection& c) -> Result<void> {
      for (int a = 1; a <= 4; ++a) {
        QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, 'checking')", {fmt::format("Account {}", a)}));
      }
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, "
          "transfer_account_name, balance_after) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
      db::Statement link = QTRY(c.prepare("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2"));
      int64_t previous_big = 0;
      for (int i = 0; i < kRows; ++i) {
        const bool big = i % 50 < 29;  // 58 of every 100 rows
        const int64_t account = big ? kBigAccount : 2 + i % 3;
        const bool transfer = i % 10 == 0;
        QTRY(ins.execute({account, fmt::format("{:04}-{:02}-{:02}", 2006 + i % 20, 1 + i % 12, 1 + i % 28),
                          fmt::format("Payee {} & Sons", i % 700),
                          (transfer || i % 7 == 0) ? db::Value() : db::Value(1 + i % 20),
                          (i % 3 == 0) ? db::Value(fmt::format("memo \"{}\"", i % 50)) : db::Value(),
                          -1.0 * (i % 997) + 0.25, (i % 5 == 0) ? db::Value(std::to_string(1000 + i)) : db::Value(),
                          (i % 4 == 0) ? "cleared" : (i % 4 == 1 ? "reconciled" : "uncleared"),
                          transfer ? db::Value("Savings") : db::Value(), 1000.0 - i * 0.5}));
        const int64_t id = c.last_insert_rowid();
        // Half the transfers are linked pairs with a row of another account.
        if (transfer && !big && previous_big != 0 && i % 20 == 0) {
          QTRY(link.execute({previous_big, id}));
          QTRY(link.execute({id, previous_big}));
        }
        if (big) previous_big = id;
      }
      return {};
    });
    out->bare = bench::open_bare(out->path, db::ConnectionRole::kReader);
    return out;
  }();
  return *l;
}

void BM_RegisterWholeAccount(benchmark::State& state) {
  AnswerLedger& l = ledger();
  tx::TransactionFilter filter;
  filter.account_id = kBigAccount;
  // The statement list_transactions runs for this filter.
  const std::string sql = fmt::format(
      "SELECT {} FROM transactions t {} WHERE {} AND t.account_id = ?1 AND t.date >= '' ORDER BY t.date ASC, "
      "(t.amount < 0) ASC, t.id ASC LIMIT -1 OFFSET 0",
      tx::kTransactionColumns, tx::kTransactionJoins, tx::kNotPendingClause);
  sqlite3_stmt* st = bench::prepare_bare(l.bare, sql);
  std::size_t answer_bytes = 0;
  const auto bare = [&] {
    std::string out = "{\"transactions\":[";
    sqlite3_bind_int64(st, 1, kBigAccount);
    std::size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (rows++) out += ',';
      bench::append_bare_json_row(st, out);
    }
    sqlite3_reset(st);
    out += fmt::format("],\"totalCount\":{}}}", rows);
    benchmark::DoNotOptimize(out);
  };
  const auto layer = [&] {
    auto answer = commands::transactions::list_transactions(*l.db, filter, std::nullopt);
    if (!answer.ok()) {
      state.SkipWithError(answer.error().display().c_str());
      return;
    }
    answer_bytes = answer->json.size();
    benchmark::DoNotOptimize(answer);
  };
  bare();
  layer();
  std::vector<double> bare_s, layer_s;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bare();
    bare_s.push_back(bench::seconds_since(t0));
    auto t1 = std::chrono::steady_clock::now();
    layer();
    layer_s.push_back(bench::seconds_since(t1));
  }
  sqlite3_finalize(st);
  bench::report_pairs(state, layer_s, bare_s, 2);
  state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
}
BENCHMARK(BM_RegisterWholeAccount)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_RegisterWholeAccountMemory(benchmark::State& state) {
  AnswerLedger& l = ledger();
  tx::TransactionFilter filter;
  filter.account_id = kBigAccount;
  double peak = 0;
  for (auto _ : state) {
    peak = bench::peak_rss_growth_mib([&] {
      auto answer = commands::transactions::list_transactions(*l.db, filter, std::nullopt);
      if (!answer.ok()) state.SkipWithError(answer.error().display().c_str());
    });
  }
  bench::report_peak(state, peak, bench::memory_bound_mib(l.path));
}
BENCHMARK(BM_RegisterWholeAccountMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
