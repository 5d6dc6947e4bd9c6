// Entering occurrences into the register and taking them back.
//
// Every way of entering (one occurrence, a batch, the pass at unlock) goes
// through insert_occurrence_transaction, so all follow the same rules:
// skipped and dismissed occurrences are refused, an occurrence whose stamp
// names an existing row is never entered twice, values come from the input,
// then the override, then the bill, and a transfer is a linked pair.
// Balances are recalculated after the commit, once per touched account; a
// recalculation that fails then is logged and repaired by the next unlock's
// sweep, and the command still answers what it committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"
#include "services/planning/recurring/recurring.h"

namespace quillora::db {
class Database;
class Connection;
}  // namespace quillora::db

namespace quillora::services::recurring {

inline constexpr std::size_t kMaxBatchItems = 500;

// Enters one occurrence on `conn`, which must be inside a write transaction
// (never commits or rolls back). Returns the bill-account row's id: the new
// one, or the stamped one when it still exists (then nothing is written).
Result<std::int64_t> insert_occurrence_transaction(db::Connection& conn, const EnterOccurrenceInput& input);

// The accounts an entered row touches: its own, then its transfer mirror's.
struct EnteredAccounts {
  std::int64_t account_id = 0;
  std::optional<std::int64_t> transfer_account_id;
};
Result<EnteredAccounts> entered_accounts(db::Connection& conn, std::int64_t transaction_id);

// Recalculates each account in the order given; a failure is logged as a
// warning naming the account and the others still run.
void recalculate_touched(const db::Database& db, const std::vector<std::int64_t>& accounts);

// Enters one occurrence; `occurrenceDate` and a given `txnDate` must be real
// calendar dates. Answers the bill-account row's id.
Result<std::int64_t> enter_occurrence(const db::Database& db, const EnterOccurrenceInput& input);

// Enters up to kMaxBatchItems occurrences with the bill's or the override's
// own values in one transaction, passing over handled ones: all or nothing.
Result<BatchEnterResult> enter_occurrences_batch(const db::Database& db, const std::vector<BatchOccurrenceRef>& items);

// Deletes the row the occurrence's stamp names (and a transfer's mirror),
// drops the stamp and an override row left carrying nothing. On an auto-entry
// bill the override keeps a mark instead, which the auto-entry pass counts as
// handled; the occurrence stays due. Not entered, or an unknown bill: only
// tidies and succeeds.
Result<void> unenter_occurrence(const db::Database& db, std::int64_t recurring_bill_id,
                                const std::string& occurrence_date);

}  // namespace quillora::services::recurring
