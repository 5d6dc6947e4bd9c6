// The import of one file account's rows into one ledger account: the
// command import_qif, for QIF, CSV and OFX rows alike.
//
// Everything one call writes (rows, split lines, transfer links, investment
// actions, prices and the "$CASH" sleeve) commits together or not at all.
// Written rows have source 'imported' and no bank transaction id: ordinary
// register rows from the commit on, never pending imports. A row that cannot
// be taken is skipped with a "Row {n}: ..." message in the answer's errors
// (n its 1-based position) and the import goes on; only a database error
// ends it, and then nothing of the call remains.
//
// Transfers pair across calls: a transfer whose two sides agree (account
// names, opposite amounts within 0.005, dates within one day) ends up as one
// linked pair whichever account is imported first.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "error/result.h"
#include "services/import/file_import/import_preview.h"
#include "services/import/file_import/import_qif.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::file_import {


// Accounts whose balances an import changed, with their names.
using TouchedAccounts = std::map<std::int64_t, std::string>;

// The writer's transaction: fills `result` (adds to its counts, appends row
// messages, sets pricesApplied) and answers the accounts to recalculate, the
// target always among them. A target that names no account fails with
// "Database error: Query returned no rows" before anything is written.
Result<TouchedAccounts> import_qif_transactions(const db::Database& db, const ImportQifOptions& options,
                                                QifImportResult& result);

// The command. Starts the errors with the options' price warnings, runs the
// writer and then recalculates every touched account, each in a transaction
// of its own. The rows stay committed when a recalculation fails: its
// account is named in errors (the unlock sweep brings it up to date) and the
// others are still recalculated, so a committed import is never answered
// as failed.
Result<QifImportResult> import_qif(const db::Database& db, const ImportQifOptions& opts);

}  // namespace quillora::services::file_import
