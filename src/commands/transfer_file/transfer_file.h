// The transfer-file export command: the whole ledger as the program's own
// JSON document, written to a file the user chose in a save dialog.
//
// The path is answered first (a dialog chose it, it is none of the ledger's
// files), before the ledger is read. The document holds the whole ledger in
// the clear, so the file is created owner-only, replaced whole through a
// ".tmp" sibling. The document is written as the ledger is read, on one
// reader held until the file is in place; a failed read leaves the file at
// the path as it stood.
#pragma once

#include <string>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/export/transfer_file/transfer_file.h"

namespace quillora::commands::transfer_file {

// Logs "Transfer file export complete" with the account and transaction counts.
Result<services::transfer_file::TransferImportSummary> export_transfer(db::LazyDatabase ledger, std::string path);

}  // namespace quillora::commands::transfer_file
