/*
 * Turns the command's split list into the service's split lines and has the service store them,
 * passing its success or error back unchanged.
 */
#include "commands/splits/splits.h"

#include "commands/transactions/transactions.h"
#include "logging/log.h"
#include "services/splits/split_lines.h"
#include "state/app_state.h"

namespace quillora::commands::splits {

constexpr std::string_view kTarget = "quillora_lib::commands::splits";

Result<void> set_transaction_splits(std::int64_t transaction_id, const std::vector<NewSplit>& splits,
                                    state::AppState& state) {
  logging::Span span("set_transaction_splits", kTarget);
  // Converted before with_db, so the ledger slot is not held for it.
  const auto lines = transactions::to_split_lines(splits);
  return state::with_db(state, [&](const db::Database& db) {
    return services::splits::run_set_transaction_splits(db, transaction_id, lines);
  });
}

}  // namespace quillora::commands::splits
