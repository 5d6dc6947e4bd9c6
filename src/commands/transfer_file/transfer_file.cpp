#include "commands/transfer_file/transfer_file.h"

#include <filesystem>

#include "commands/file_io/file_io.h"
#include "db/access.h"
#include "logging/log.h"
#include "services/export/transfer_file/transfer_export.h"

namespace quillora::commands::transfer_file {
namespace {

namespace fs = std::filesystem;
namespace svc = services::transfer_file;

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

Result<svc::TransferImportSummary> export_transfer(db::LazyDatabase ledger, std::string path) {
  logging::info(svc::kLogTarget, "export_transfer path={}", fs::path(path));
  const fs::path target = QTRY(file_io::checked_export_path(path));
  // Written as the rows are read, so the reader stays held until the file
  // is flushed: a whole ledger's document is never in memory at once.
  svc::TransferImportSummary summary;
  QTRY(ledger.use([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return file_io::write_export_stream(
          target,
          [&](const file_io::ExportWriter& write) -> Result<void> {
            summary = QTRY(svc::write_transfer_file(conn, write));
            return {};
          },
          kOwnerOnly);
    });
  }));
  logging::info(svc::kLogTarget, "Transfer file export complete accounts={} transactions={}", summary.accounts,
                summary.transactions);
  return summary;
}

}  // namespace quillora::commands::transfer_file
