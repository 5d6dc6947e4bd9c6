// Writes a plaintext ledger with long checking accounts for the register's browser tests and
// UI benchmark, which then open it through the program (open_db_file + unlock_database).
// Entering tens of thousands of rows one command at a time would take minutes.
//
//   quillora_fixture_ledger PATH NAME ROWS [NAME ROWS ...]
//
// Row i of an account is "Row i", dated so that higher i is newer (several rows a day on
// long accounts), alternating payments and deposits; the account ids are printed as JSON.
// A NAME of the form "investment:Name" makes an investment account whose rows came from the
// bank (each carries the bank id "fixture-i"), as cash rows accepted from a sync do.
// ROWS of the form "ROWS+PENDING" adds PENDING downloaded rows waiting for review, in turn:
// an exact copy of one of the newest ledger rows (an automatic match), a copy 4% off in amount
// (a suggestion, unless a neighbouring row's amount is closer) and a deposit "Bank deposit k"
// far above every ledger amount (no candidate); with no ledger row left to copy, a deposit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/accounts/recalculate.h"
#include "services/migration_fixups/migration_fixups.h"

using namespace quillora;

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    std::fputs("usage: quillora_fixture_ledger PATH NAME ROWS [NAME ROWS ...]\n", stderr);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, nullptr);
  if (!writer.ok()) {
    std::fprintf(stderr, "open: %s\n", writer.error().display().c_str());
    return 1;
  }
  db::Database database(path, "", std::nullopt, std::move(writer).value());
  if (auto m = db::run_migrations(database, services::migration_fixups::standard_fixups()); !m.ok()) {
    std::fprintf(stderr, "migrations: %s\n", m.error().display().c_str());
    return 1;
  }

  std::vector<int64_t> ids;
  for (int a = 2; a + 1 < argc; a += 2) {
    std::string name = argv[a];
    const bool investment = name.rfind("investment:", 0) == 0;
    if (investment) name = name.substr(std::string("investment:").size());
    char* rest = nullptr;
    const long rows = std::strtol(argv[a + 1], &rest, 10);
    const long pending = (rest && *rest == '+') ? std::strtol(rest + 1, nullptr, 10) : 0;
    const long per_day = std::max(1L, (rows + 8999) / 9000);
    auto filled = db::with_transaction(database, [&](db::Connection& c) -> Result<void> {
      QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, ?2)", {name, investment ? "investment" : "checking"}));
      const int64_t account = QTRY(c.query_row("SELECT last_insert_rowid()", {}, [](const db::Row& r) { return r.get<int64_t>(0); }));
      ids.push_back(account);
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, memo, amount, status, bank_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
      const date::sys_days start = date::year{2000} / 1 / 1;
      for (long i = 0; i < rows; ++i) {
        const date::year_month_day ymd{start + date::days{i / per_day}};
        const std::string day = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                            static_cast<unsigned>(ymd.day()));
        const double amount = i % 2 == 0 ? -(1.0 + static_cast<double>(i % 97)) : 2.0 + static_cast<double>(i % 89);
        QTRY(ins.execute({account, day, fmt::format("Row {}", i), (i % 5 == 0) ? db::Value(fmt::format("memo {}", i % 40)) : db::Value(),
                          amount, (i % 3 == 0) ? "cleared" : "uncleared",
                          investment ? db::Value(fmt::format("fixture-{}", i)) : db::Value()}));
      }
      db::Statement pend = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, bank_transaction_id) "
          "SELECT ?1, date, ?2, NULL, ?3, 'uncleared', 'imported', ?4 FROM transactions WHERE account_id = ?1 AND payee = ?5"));
      db::Statement loose = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, amount, status, source, bank_transaction_id) "
          "VALUES (?1, ?2, ?3, ?4, 'uncleared', 'imported', ?5)"));
      for (long k = 0; k < pending; ++k) {
        const long copied = rows - 1 - k;  // the newest rows, one each
        const std::string bank_id = fmt::format("pending-{}", k);
        const double base = copied % 2 == 0 ? -(1.0 + static_cast<double>(copied % 97)) : 2.0 + static_cast<double>(copied % 89);
        if (k % 3 == 0 && copied >= 0) {
          QTRY(pend.execute({account, fmt::format("Row {}", copied), base, bank_id, fmt::format("Row {}", copied)}));
        } else if (k % 3 == 1 && copied >= 0) {
          QTRY(pend.execute({account, fmt::format("Row {}", copied), base * 1.04, bank_id, fmt::format("Row {}", copied)}));
        } else {
          // Dated beside the row it stands in for, so the kinds interleave in the pane's order.
          const date::year_month_day ymd{start + date::days{std::max(0L, copied) / per_day}};
          const std::string day = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                                              static_cast<unsigned>(ymd.day()));
          QTRY(loose.execute({account, day, fmt::format("Bank deposit {}", k), 5000.0 + static_cast<double>(k), bank_id}));
        }
      }
      return {};
    });
    if (!filled.ok()) {
      std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
      return 1;
    }
  }
  for (int64_t id : ids) {
    if (auto r = services::accounts::recalculate(database, id); !r.ok()) {
      std::fprintf(stderr, "recalculate: %s\n", r.error().display().c_str());
      return 1;
    }
  }
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  std::puts((out + "]").c_str());
  return 0;
}
