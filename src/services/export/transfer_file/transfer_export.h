// What the transfer export reads of the ledger: sixteen tables whole, less
// pending bank imports and their split lines, all inside one read
// transaction so no list names rows another list lacks. Each column is read
// strictly: an integer column must hold an INTEGER, a text column valid UTF-8
// TEXT, a number column a REAL or INTEGER, a flag an INTEGER (0 false, any
// other true); NULL only where the record's field may be empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/export/transfer_file/transfer_file.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::transfer_file {

// One table that travels: the ledger columns it carries, in record order.
struct CarriedTable {
  std::string_view table;
  std::vector<std::string_view> columns;
};

// The sixteen tables and their carried columns, in file order.
const std::vector<CarriedTable>& carried_tables();

// The sixteen SELECT texts, in file order, each column in record order.
const std::vector<std::string>& transfer_statements();

// The root record of the open ledger: marker, version 1, source "desktop",
// and the sixteen lists. Database error on any failing read, nothing partial.
Result<TransferFile> collect_transfer_file(db::Connection& conn);

// Takes the document's bytes in order, a part at a time; an error stops the
// writing and is the writer's answer.
using DocumentSink = std::function<Result<void>(std::string_view part)>;

// The document of the open ledger, byte for byte what encoding
// collect_transfer_file's record gives, written as its rows are read: each
// row goes into a buffer of about 1 MiB that is handed to `sink` when full,
// so no list of records and no whole document is ever held. Answers the
// nine counts. A failing read (Database error, as collect_transfer_file's)
// or a failing sink ends it; what `sink` took by then is no document.
Result<TransferImportSummary> write_transfer_file(db::Connection& conn, const DocumentSink& sink);

}  // namespace quillora::services::transfer_file
