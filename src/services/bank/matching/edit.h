// Correcting a pending import before it is accepted: another payee and memo
// (which may teach a payee rule), a category, a date, or throwing it away.
// These only ever change pending imports (source 'imported', status
// 'uncleared', a bank id); a register row is never touched, whatever id is
// passed. The two not-found texts differ on purpose: the payee edit and the
// deletion say "Pending imported txn {id} not found", the category and date
// edits "Imported txn {id} not found".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/lazy_database.h"
#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::matching {

// The trimmed payee (Validation "Payee cannot be empty", before the ledger is
// touched) and, when given, the memo as passed; then, in the same
// transaction, a rule may be learned from the previous payee, the account's
// other pending imports pass through the rules again, and the import takes
// its new payee's most used category when it has none.
Result<void> update_imported_payee(db::LazyDatabase ledger, std::int64_t imported_id, const std::string& new_payee,
                                   const std::optional<std::string>& new_memo);

// Sets the category, or clears it with none; updated_at stays.
Result<void> update_imported_category(const db::Database& db, std::int64_t imported_id,
                                      std::optional<std::int64_t> category_id);

// The trimmed date, read as "%Y-%m-%d" (one-digit months and days accepted)
// and stored zero-padded; Validation "Invalid date: {text} (expected
// YYYY-MM-DD)" otherwise.
Result<void> update_imported_date(const db::Database& db, std::int64_t imported_id, const std::string& date);

// Deletes the pending import without accepting it and recalculates its
// account (an error there is the command's; the row stays deleted). A later
// download of the same bank row lands it again.
Result<void> delete_imported(const db::Database& db, std::int64_t imported_id);

}  // namespace quillora::services::matching
