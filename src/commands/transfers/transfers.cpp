/*
 * Turns a transaction into a transfer or back, then answers the row as stored. Each command makes
 * its change in one with_db call and reads the row in a second.
 */
#include "commands/transfers/transfers.h"

#include "logging/log.h"
#include "services/transfers/transfers.h"
#include "state/app_state.h"

namespace quillora::commands::transfers {

constexpr std::string_view kTarget = "quillora_lib::commands::transfers";
namespace {

// Nothing here holds the ledger between the change and this read, so the answer can include a
// later change by another caller.
Result<services::transactions::Transaction> read_back(state::AppState& state, std::int64_t id) {
  return state::with_db(state,
                        [&](const db::Database& db) { return services::transactions::get_transaction(db, id); });
}

}  // namespace

Result<services::transactions::Transaction> convert_to_transfer(std::int64_t transaction_id,
                                                                std::int64_t target_account_id,
                                                                state::AppState& state) {
  logging::Span span("convert_to_transfer", kTarget);
  // A failed conversion returns here, before any read.
  QTRY(state::with_db(state, [&](const db::Database& db) {
    return services::transfers::run_convert_to_transfer(db, transaction_id, target_account_id);
  }));
  return read_back(state, transaction_id);
}

Result<services::transactions::Transaction> unconvert_transfer(std::int64_t transaction_id, state::AppState& state) {
  logging::Span span("unconvert_transfer", kTarget);
  QTRY(state::with_db(state, [&](const db::Database& db) {
    return services::transfers::run_unconvert_transfer(db, transaction_id);
  }));
  // An error from this read comes after the change succeeded, so it does not mean the row is
  // unchanged.
  return read_back(state, transaction_id);
}

}  // namespace quillora::commands::transfers
