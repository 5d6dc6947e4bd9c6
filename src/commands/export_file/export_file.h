// The QIF and TXF export commands: a ledger document written to a file the
// user chose in a save dialog.
//
// Order of answers: the path first (a dialog chose it, it is none of the
// ledger's files), before the ledger is read; then the ledger; for TXF then
// the gains. A refused export touches no file. The file is replaced whole
// through a ".tmp" sibling (file_io's writer): the QIF document as the
// ledger is read (on one reader, held until the file is in place), the TXF
// one after the ledger is let go.
#pragma once

#include <string>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/export/export_file/export_file.h"
#include "services/export/export_file/txf_export.h"

namespace quillora::db {
class Connection;
}

namespace quillora::commands::export_file {

// The whole ledger as QIF (Windows-1252, CR LF). Logs "QIF export complete"
// with the four counts.
Result<services::export_file::QifExportSummary> export_qif(db::LazyDatabase ledger, std::string path);

// The realized gains of sales dated `from` to `to` (both included), in the
// investment report's order, read inside one read transaction.
using GainsSource = Result<std::vector<services::export_file::TxfGain>> (*)(db::Connection& conn,
                                                                           const std::string& from,
                                                                           const std::string& to);

// The gains from `gains` as a TXF file dated today (local). With no gain:
// "Validation error: No realized gains in this date range", and no file is
// touched. Logs "TXF export complete" with the record count.
Result<services::export_file::TxfExportSummary> export_txf_with(db::LazyDatabase ledger, std::string from,
                                                                std::string to, std::string path,
                                                                GainsSource gains);

// export_txf_with over the investment report's realized gains of the range
// (each account's own cost-basis method), in the report's order. Dates that
// are not calendar dates are the report's validation error.
Result<services::export_file::TxfExportSummary> export_txf(db::LazyDatabase ledger, std::string from, std::string to,
                                                           std::string path);

}  // namespace quillora::commands::export_file
