// The register's list written as it is read. A register of any length is
// answered without a list of its records in memory: each row goes into the
// answer's text as the engine steps to it.
#pragma once

#include <optional>

#include "commands/json_writer.h"
#include "error/result.h"
#include "services/register/transactions/register_query.h"

namespace quillora::db {
class Database;
}

namespace quillora::commands::transactions {

// The command list_transactions: the page of services::transactions::
// list_transactions, byte for byte the text of its TransactionPage, inside
// the same inner span "query_transactions" on one reader. A failure of any
// statement (the count included) answers no partial page. With a cursor, the
// page that follows it (services::transactions::TransactionCursor).
Result<Written<services::transactions::TransactionPage>> list_transactions(
    const db::Database& db, const services::transactions::TransactionFilter& filter,
    const std::optional<services::transactions::TransactionCursor>& cursor);

}  // namespace quillora::commands::transactions
