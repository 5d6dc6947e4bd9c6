// The sync of one connection end to end against the bare SQL of the
// landing's per-row statements, on one ledger of 200,000 register rows;
// account 1, a checking account, holds 60,000 of them, and 300 payee rules
// name payees. Two feeds of account 1, each answering 10,000 rows from an
// in-process HTTPS server:
//   BankSync       OFX direct connect: sign-on credentials opened, the POST,
//                  the statement's parse, the landing, the recalculation;
//   SimpleFinSync  SimpleFIN: the Access URL opened, the accounts GET with
//                  Basic credentials, the account set's decode, the landing
//                  (one transaction per account), the status, the
//                  recalculation.
// Each is run twice:
//   IntoEmptyWindow  every row is new: per row the rule lookup, the count,
//                    the re-adoption and the insert, in one transaction,
//                    then the recalculation;
//   AllSkipped       every row is there already: per row the rule lookup
//                    and the count, then the recalculation.
// Each reports the ratio sync time / bare time against its target, at most 2.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/sync.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "state/app_state.h"
#include "support/bare_recalculate.h"
#include "support/https_fake.h"
#include "support/bare_query.h"
#include "support/bench_ledger.h"
#include "support/feed_ledger.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 2;
constexpr int kRules = 300;
constexpr int kLines = 10000;

std::string ofx_day(int offset) {
  std::string d = bench::feed_day(offset);
  return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
}

std::string bank_text(int k) { return "MERCHANT " + std::to_string(k % (2 * kRules)) + " STORE 0042"; }
double bank_amount(int k) { return -1.0 - (k % 500) / 4.0; }
std::string fitid(int k) { return "BENCH-FIT-" + std::to_string(k); }
std::string simplefin_id(int k) { return "BENCH-SF-" + std::to_string(k); }
// The day of row k of either feed.
int line_day(int k) { return bench::kFeedAccountRows / 16 + k / 100; }

std::string statement_text() {
  std::string s =
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0"
      "<SEVERITY>INFO</STATUS><DTSERVER>20240131</SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS><TRNUID>1"
      "<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>987"
      "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20240101<DTEND>20240131\r\n";
  for (int k = 0; k < kLines; ++k) {
    s += "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>" + ofx_day(line_day(k)) + "<TRNAMT>" +
         std::to_string(bank_amount(k)) + "<FITID>" + fitid(k) + "<NAME>" + bank_text(k) + "<MEMO>card " +
         std::to_string(k % 97) + "</STMTTRN>\r\n";
  }
  s += "</BANKTRANLIST><LEDGERBAL><BALAMT>1234.5<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS>"
       "</BANKMSGSRSV1></OFX>\r\n";
  return s;
}

// Noon UTC of a day: that local date in every zone from UTC-11 to UTC+11.
std::int64_t noon_utc(int offset) {
  const date::sys_days d{date::year{2015} / date::month{1} / date::day{1}};
  return std::chrono::duration_cast<std::chrono::seconds>((d + date::days{offset}).time_since_epoch() +
                                                          std::chrono::hours(12))
      .count();
}

// One SimpleFIN account of kLines posted rows with the statement's texts.
std::string account_set_text() {
  std::string s =
      R"({"errors": [], "accounts": [{"id": "BENCH-1", "name": "Bench checking", "currency": "USD", )"
      R"("balance": "1234.50", "balance-date": )" +
      std::to_string(noon_utc(line_day(kLines))) + R"(, "org": {"name": "Bench Bank"}, "transactions": [)";
  for (int k = 0; k < kLines; ++k) {
    if (k > 0) s += ",";
    s += R"({"id": ")" + simplefin_id(k) + R"(", "posted": )" + std::to_string(noon_utc(line_day(k))) +
         R"(, "amount": ")" + std::to_string(bank_amount(k)) + R"(", "description": ")" + bank_text(k) +
         R"(", "memo": "card )" + std::to_string(k % 97) + R"(", "pending": false})";
  }
  s += "], \"holdings\": []}]}";
  return s;
}

class BenchLedger {
 public:
  static BenchLedger& get() {
    static BenchLedger ledger;
    return ledger;
  }
  state::AppState& app() { return app_; }
  const db::Database& db() { return *db_; }
  sqlite3* bare() { return bare_; }
  std::int64_t connection() const { return connection_; }
  std::int64_t simplefin_connection() const { return simplefin_connection_; }

  // Account 1 without the rows a sync or a bare run landed.
  void drop_landed() {
    auto r = db::with_conn_mut(*db_, [](db::Connection& c) -> Result<void> {
      QTRY(c.execute("DELETE FROM transactions WHERE account_id = 1 AND bank_transaction_id IS NOT NULL"));
      return {};
    });
    if (!r.ok()) std::fprintf(stderr, "drop: %s\n", r.error().display().c_str());
  }

 private:
  BenchLedger() {
    fake_.server().Post("/ofx", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(statement_, "application/x-ofx");
    });
    fake_.server().Get("/simplefin/accounts", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(account_set_, "application/json");
    });
    fake_.start();
    const auto path = bench::fresh_bench_ledger_path("quillora-bank-sync-bench");
    auto database = bench::filled_bench_ledger(path, fill);
    db_ = database.get();
    app_.install_database(std::move(database));
    // The install's read-ahead of the readers would share the machine with
    // the first timed runs.
    app_.wait_for_reader_warmer();

    services::bank_connections::NewBankConnection c;
    c.account_id = 1;
    c.provider = "ofx_direct";
    c.ofx_url = fake_.url("/ofx");
    c.ofx_org = "BENCH";
    c.ofx_fid = "1234";
    c.ofx_bank_id = "123456789";
    c.ofx_acct_type = "CHECKING";
    c.ofx_username = "bench-user";
    c.ofx_password = "bench-password";
    c.ofx_acct_id = "000987";
    auto id = services::bank_connections::create_bank_connection(state::lazy_db(app_), c);
    if (!id.ok()) std::fprintf(stderr, "connection: %s\n", id.error().display().c_str());
    connection_ = id.ok() ? id.value() : 0;
    simplefin_connection_ = add_simplefin_connection();

    bare_ = bench::open_bare(path, db::ConnectionRole::kWriter);
  }

  // A SimpleFIN connection of account 1 whose Access URL is the fake's.
  std::int64_t add_simplefin_connection() {
    services::bank_connections::NewBankConnection c;
    c.account_id = 1;
    c.provider = "simplefin";
    c.simplefin_token = "https://bench:bench-secret@" + fake_.url("/simplefin").substr(std::string("https://").size());
    auto id = services::bank_connections::create_bank_connection(state::lazy_db(app_), c);
    if (!id.ok()) {
      std::fprintf(stderr, "simplefin connection: %s\n", id.error().display().c_str());
      return 0;
    }
    auto linked = db::with_conn_mut(*db_, [&](db::Connection& conn) -> Result<void> {
      QTRY(conn.execute("UPDATE bank_connections SET simplefin_remote_id = 'BENCH-1' WHERE id = ?1", {id.value()}));
      return {};
    });
    if (!linked.ok()) std::fprintf(stderr, "simplefin link: %s\n", linked.error().display().c_str());
    return id.value();
  }

  static Result<void> fill(db::Connection& c) {
    QTRY(bench::fill_feed_register(c));
    // Half of the statement's texts meet a rule.
    return bench::add_merchant_rules(c, kRules);
  }

  testing::HttpsFake fake_;
  const std::string statement_ = statement_text();
  const std::string account_set_ = account_set_text();
  state::AppState app_;
  const db::Database* db_ = nullptr;
  std::int64_t connection_ = 0;
  std::int64_t simplefin_connection_ = 0;
  sqlite3* bare_ = nullptr;
};

constexpr const char* kBareCount =
    "SELECT COUNT(*) FROM transactions INDEXED BY idx_transactions_bank_txn_id WHERE account_id = ?1 AND "
    "bank_transaction_id = ?2";
constexpr const char* kBareReadopt =
    "UPDATE transactions INDEXED BY idx_transactions_bank_txn_id SET bank_transaction_id = ?2 WHERE account_id = ?1 "
    "AND bank_transaction_id = 'legacy:' || ?2";
constexpr const char* kBareInsert =
    "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source, "
    "bank_transaction_id, raw_bank_description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'uncleared', 'imported', ?7, ?8)";

// The landing's statements for every line, as plain engine calls in one
// transaction, then the recalculation; `feed_id` names the feed's rows.
void bare_landing(sqlite3* db, bool land, std::string (*feed_id)(int)) {
  sqlite3_stmt* lookup = bench::prepare_bare(db, bench::kBareRuleLookup);
  sqlite3_stmt* count = bench::prepare_bare(db, kBareCount);
  sqlite3_stmt* readopt = bench::prepare_bare(db, kBareReadopt);
  sqlite3_stmt* insert = bench::prepare_bare(db, kBareInsert);
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  for (int k = 0; k < kLines; ++k) {
    const std::string text = bank_text(k);
    bench::bind_bare_text(lookup, 1, platform::to_lower(text));
    std::string payee = text;
    if (sqlite3_step(lookup) == SQLITE_ROW) payee = reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0));
    sqlite3_reset(lookup);
    const std::string id = feed_id(k);
    sqlite3_bind_int64(count, 1, 1);
    bench::bind_bare_text(count, 2, id);
    sqlite3_step(count);
    const int64_t present = sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
    if (present > 0 || !land) continue;
    sqlite3_bind_int64(readopt, 1, 1);
    bench::bind_bare_text(readopt, 2, id);
    sqlite3_step(readopt);
    sqlite3_reset(readopt);
    if (sqlite3_changes(db) > 0) continue;
    sqlite3_bind_int64(insert, 1, 1);
    bench::bind_bare_text(insert, 2, bench::feed_day(line_day(k)));
    bench::bind_bare_text(insert, 3, payee);
    bench::bind_bare_text(insert, 4, "card " + std::to_string(k % 97));
    sqlite3_bind_double(insert, 5, bank_amount(k));
    sqlite3_bind_null(insert, 6);
    bench::bind_bare_text(insert, 7, id);
    bench::bind_bare_text(insert, 8, text);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (sqlite3_stmt* st : {lookup, count, readopt, insert}) sqlite3_finalize(st);
  bench::bare_recalculate(db, 1, platform::local_today());
}

bool sync_once(BenchLedger& ledger, std::int64_t connection, std::int64_t expected_inserted) {
  auto r = services::bank_sync::sync_bank_connection(connection, 30, ledger.app());
  if (!r.ok()) {
    std::fprintf(stderr, "sync: %s\n", r.error().display().c_str());
    return false;
  }
  if (r->inserted != expected_inserted || r->fetched != kLines) {
    std::fprintf(stderr, "sync: inserted %lld of %lld\n", static_cast<long long>(r->inserted),
                 static_cast<long long>(r->fetched));
    return false;
  }
  return true;
}

// The two runs of one feed: its connection and the bare landing's ids.
struct Feed {
  std::int64_t (BenchLedger::*connection)() const;
  std::string (*feed_id)(int);
};
constexpr Feed kOfx{&BenchLedger::connection, &fitid};
constexpr Feed kSimpleFin{&BenchLedger::simplefin_connection, &simplefin_id};

void into_empty_window(benchmark::State& state, const Feed& feed) {
  auto& ledger = BenchLedger::get();
  const std::int64_t connection = (ledger.*feed.connection)();
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    ledger.drop_landed();
    auto t0 = Clock::now();
    if (!sync_once(ledger, connection, kLines)) state.SkipWithError("sync failed");
    layer_s += bench::seconds_since(t0);
    ledger.drop_landed();
    auto t1 = Clock::now();
    bare_landing(ledger.bare(), true, feed.feed_id);
    bare_s += bench::seconds_since(t1);
  }
  bench::report_sums(state, layer_s, bare_s, kTarget);
}

void all_skipped(benchmark::State& state, const Feed& feed) {
  auto& ledger = BenchLedger::get();
  const std::int64_t connection = (ledger.*feed.connection)();
  ledger.drop_landed();
  if (!sync_once(ledger, connection, kLines)) state.SkipWithError("first sync failed");
  double layer_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!sync_once(ledger, connection, 0)) state.SkipWithError("sync failed");
    layer_s += bench::seconds_since(t0);
    auto t1 = Clock::now();
    bare_landing(ledger.bare(), false, feed.feed_id);
    bare_s += bench::seconds_since(t1);
  }
  bench::report_sums(state, layer_s, bare_s, kTarget);
}

void BM_BankSync_IntoEmptyWindow(benchmark::State& state) { into_empty_window(state, kOfx); }
void BM_BankSync_AllSkipped(benchmark::State& state) { all_skipped(state, kOfx); }
void BM_SimpleFinSync_IntoEmptyWindow(benchmark::State& state) { into_empty_window(state, kSimpleFin); }
void BM_SimpleFinSync_AllSkipped(benchmark::State& state) { all_skipped(state, kSimpleFin); }

}  // namespace

BENCHMARK(BM_BankSync_IntoEmptyWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BankSync_AllSkipped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimpleFinSync_IntoEmptyWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimpleFinSync_AllSkipped)->Unit(benchmark::kMillisecond)->Iterations(3);
