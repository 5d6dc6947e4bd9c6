#include "commands/transfer_file/transfer_file.h"

#include <filesystem>

#include "commands/file_io/file_io.h"
#include "db/access.h"
#include "logging/log.h"
#include "services/transfer_file/transfer_export.h"
#include "services/transfer_file/transfer_json.h"

namespace quillora::commands::transfer_file {
namespace {

namespace fs = std::filesystem;
namespace svc = services::transfer_file;

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

Result<svc::TransferImportSummary> export_transfer(db::LazyDatabase ledger, std::string path) {
  logging::info(svc::kLogTarget, "export_transfer path={}", fs::path(path));
  const fs::path target = QTRY(file_io::checked_export_path(path));
  const svc::TransferFile file = QTRY(ledger.use([](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) { return svc::collect_transfer_file(conn); });
  }));
  const svc::TransferImportSummary summary = svc::summarize(file);
  QTRY(file_io::write_export_bytes(target, svc::encode_transfer_file(file), kOwnerOnly));
  logging::info(svc::kLogTarget, "Transfer file export complete accounts={} transactions={}", summary.accounts,
                summary.transactions);
  return summary;
}

}  // namespace quillora::commands::transfer_file
