/*
 * Runs the QIF and TXF exports: each checks the target path, reads the ledger through a database
 * connection, writes the file and returns a summary that is also logged. QIF is streamed while the
 * connection is held, whereas TXF collects its rows first and writes after the connection is
 * released. QTRY ends an export at the first error, so the completion line is logged only on
 * success.
 */
#include "commands/export_file/export_file.h"

#include <filesystem>
#include <utility>

#include "commands/file_io/file_io.h"
#include "db/access.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/export/export_file/qif_export.h"
#include "services/reports/reports/investment_report.h"

namespace quillora::commands::export_file {
namespace {

namespace fs = std::filesystem;
namespace svc = services::export_file;
using svc::kLogTarget;

// Exports are read by other programs as the user's own documents.
constexpr mode_t kExportMode = 0666;

// Reduces the investment report to its realized gains, keeping their order. The strings are moved
// out of the local report, which is not used afterwards.
Result<std::vector<svc::TxfGain>> report_gains(db::Connection& conn, const std::string& from, const std::string& to) {
  services::reports::InvestmentReport report = QTRY(services::reports::query_investment_report(conn, from, to));
  std::vector<svc::TxfGain> gains;
  gains.reserve(report.realized_gains.size());
  for (services::reports::RealizedGainRow& row : report.realized_gains) {
    gains.push_back({std::move(row.symbol), std::move(row.sell_date), row.shares, row.proceeds, row.cost_basis,
                     row.long_term, std::move(row.acquired_date)});
  }
  return gains;
}

}  // namespace

Result<svc::QifExportSummary> export_qif(db::LazyDatabase ledger, std::string path) {
  logging::info(kLogTarget, "export_qif path={}", fs::path(path));
  const fs::path target = QTRY(file_io::checked_export_path(path));
  // Written as the ledger is read, on one reader held until the file is in place.
  svc::QifExportSummary n;
  QTRY(ledger.use([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return file_io::write_export_stream(
          target,
          [&](const file_io::ExportWriter& write) -> Result<void> {
            // The writer callback can only return success or an error, so the counts leave through
            // the captured `n`.
            n = QTRY(svc::write_qif_export(conn, write));
            return {};
          },
          kExportMode);
    });
  }));
  logging::info(kLogTarget, "QIF export complete accounts={} transactions={} investment_transactions={} categories={}",
                n.accounts, n.transactions, n.investment_transactions, n.categories);
  return n;
}

Result<svc::TxfExportSummary> export_txf_with(db::LazyDatabase ledger, std::string from, std::string to,
                                              std::string path, GainsSource gains) {
  logging::info(kLogTarget, "export_txf path={}", fs::path(path));
  const fs::path target = QTRY(file_io::checked_export_path(path));
  const std::string today = platform::local_today();
  // The gains are returned by value out of the transaction, so nothing below needs the connection.
  std::vector<svc::TxfGain> rows = QTRY(ledger.use([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return conn.transaction([&](db::Connection& c) { return gains(c, from, to); });
    });
  }));
  // This must come before the write, so that an empty range leaves an existing target file as it
  // was.
  if (rows.empty()) return AppError::validation("No realized gains in this date range");
  QTRY(file_io::write_export_bytes(target, svc::write_txf_document(rows, today), kExportMode));
  svc::TxfExportSummary summary{static_cast<std::int64_t>(rows.size())};
  logging::info(kLogTarget, "TXF export complete records={}", summary.records);
  return summary;
}

// Supplies report_gains as the source; export_txf_with accepts any function of that signature in
// its place.
Result<svc::TxfExportSummary> export_txf(db::LazyDatabase ledger, std::string from, std::string to,
                                         std::string path) {
  return export_txf_with(ledger, std::move(from), std::move(to), std::move(path), &report_gains);
}

}  // namespace quillora::commands::export_file
