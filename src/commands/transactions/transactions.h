// Bodies of the register commands, and the JSON writers of the register's
// result records (declared in the records' own namespaces so the result
// encoder finds them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "commands/json_writer.h"
#include "error/result.h"
#include "services/splits/split_lines.h"
#include "services/transactions/register_query.h"
#include "services/transactions/transaction.h"

namespace quillora::state {
class AppState;
}

namespace quillora::services::transactions {
void write_json(commands::JsonWriter& w, const Transaction& r);
void write_json(commands::JsonWriter& w, const TransactionSplit& r);
void write_json(commands::JsonWriter& w, const TransactionPage& r);
void write_json(commands::JsonWriter& w, const PayeeSuggestion& r);
}  // namespace quillora::services::transactions

namespace quillora::commands::transactions {

using services::transactions::PayeeSuggestion;
using services::transactions::Transaction;
using services::transactions::TransactionPage;
using services::transactions::TransactionSplit;

// Argument records to the services' own input types.
services::transactions::RegisterFilter to_register_filter(const TransactionFilter& filter);
std::vector<services::splits::SplitLine> to_split_lines(const std::vector<NewSplit>& splits);

Result<TransactionPage> list_transactions(const TransactionFilter& filter, state::AppState& state);
Result<Transaction> get_transaction(std::int64_t id, state::AppState& state);
Result<double> get_cleared_balance(std::int64_t account_id, state::AppState& state);
Result<Transaction> create_transaction(const NewTransaction& input, state::AppState& state);
Result<Transaction> update_transaction(const UpdateTransaction& input, state::AppState& state);
Result<void> delete_transaction(std::int64_t id, state::AppState& state);
// An invalid status is refused before the ledger is looked at.
Result<Transaction> set_transaction_status(std::int64_t id, const std::string& status, state::AppState& state);
// An invalid status is refused, and an empty list answers 0, without the ledger.
Result<std::int64_t> bulk_set_status(const std::vector<std::int64_t>& ids, const std::string& status,
                                     state::AppState& state);
Result<std::vector<TransactionSplit>> get_transaction_splits(std::int64_t transaction_id, state::AppState& state);
Result<std::vector<PayeeSuggestion>> search_payees(const std::string& query, std::optional<std::int64_t> limit,
                                                   state::AppState& state);

}  // namespace quillora::commands::transactions
