// The bill store: listing, reading, creating, changing and deleting bills.
//
// Creating and changing validate in a fixed order, the first failure
// answering a "Validation error: " text; nothing is written then. A change
// that gives a schedule field moves the bill's overrides onto the new
// series (schedule_remap.h) inside the same transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "error/result.h"
#include "services/planning/recurring/recurring.h"

namespace quillora::db {
class Database;
class Connection;
}  // namespace quillora::db

namespace quillora::services::recurring {

// Every bill of the account, or of the ledger when none is given, inactive
// and ended ones included, by next due date. An unknown account lists none.
Result<std::vector<RecurringBill>> list_recurring_bills(const db::Database& db, std::optional<std::int64_t> account_id);

// "Not found: Recurring bill {id} not found" when there is none.
Result<RecurringBill> get_recurring_bill(const db::Database& db, std::int64_t id);
Result<RecurringBill> query_recurring_bill(db::Connection& conn, std::int64_t id);

// Adds a bill, income or scheduled transfer and answers it as stored. A
// transfer keeps the absolute amount and no category.
Result<RecurringBill> create_recurring_bill(const db::Database& db, const NewRecurringBill& input);

// Changes the given fields; a schedule value equal to the stored one is not
// checked again. Answers the bill as stored.
Result<RecurringBill> update_recurring_bill(const db::Database& db, const UpdateRecurringBill& input);

// Removes the bill and its overrides; rows entered from it stay in the
// register with its number.
Result<void> delete_recurring_bill(const db::Database& db, std::int64_t id);

}  // namespace quillora::services::recurring
