// What the transfer export reads of the ledger: sixteen tables whole, less
// pending bank imports and their split lines, all inside one read
// transaction so no list names rows another list lacks. Each column is read
// strictly: an integer column must hold an INTEGER, a text column valid UTF-8
// TEXT, a number column a REAL or INTEGER, a flag an INTEGER (0 false, any
// other true); NULL only where the record's field may be empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/transfer_file/transfer_file.h"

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

}  // namespace quillora::services::transfer_file
