// The transfer import: a transfer file's bytes into a ledger that holds no
// accounts yet (seeded categories, groups and payee rules may be there).
//
//   (1) The file is checked whole before the ledger is touched: UTF-8, the
//       document, its format marker, its version (0 and 1 are read). Its
//       records are then read again as each list is written, so the bytes
//       are the only copy of the file held.
//   (2) Everything is written in one transaction on the writer; any failure
//       rolls it back, so a refused file leaves the ledger as it was.
//   (3) Every row gets a new id; the file's ids only connect its records,
//       through maps from file id to ledger id (a repeated file id maps to
//       the row made last). A reference the maps cannot resolve becomes NULL,
//       or drops its row where the row means nothing without it (a split
//       line without its owner, a budget without its category, an override
//       without its bill); an unknown account is a refusal.
//   (4) Groups merge by name and categories by (parent, name), Unicode
//       lower case, into what the ledger holds.
//   (5) A transfer link is made only when the other side confirms it: a row
//       links to its peer when the peer names it back or owns a split leg
//       naming it, never to itself; a split leg links to its mirror only when
//       the mirror names the leg's owner. Anything else keeps the peer name
//       the file carried and no link.
// The file is outside input: every value reaches SQL as a bound parameter.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/export/transfer_file/transfer_file.h"
#include "services/export/transfer_file/transfer_reader.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::transfer_file {

// "Transfer import needs an empty workspace ...": a ledger with an account.
inline constexpr const char* kNeedsEmptyWorkspace =
    "Transfer import needs an empty workspace (no accounts yet). Import into a fresh file, or remove existing "
    "accounts first.";

// A file's text (the caller's bytes, which must outlive it) checked whole,
// with the outline its lists are read from as the applier comes to them.
struct TransferDocument {
  std::string_view text;
  TransferOutline outline;
};

// Writes `doc` on `conn`, inside the caller's transaction (opens, commits
// and rolls back nothing). Returns the new ids of the accounts it created,
// ascending. Refuses a ledger with an account (Validation), an account id
// no account of the file carries (Parse "Transfer file references unknown
// account <id>"), categories that cannot all be placed under a parent of the
// file (Parse "Transfer file has a category parent cycle"); a row the schema
// refuses is the engine's Database error.
Result<std::vector<std::int64_t>> apply_transfer_file(db::Connection& conn, const TransferDocument& doc);

// apply_transfer_file in one transaction on the writer: all of it, or none.
Result<std::vector<std::int64_t>> run_transfer_import(const db::Database& db, const TransferDocument& doc);

// The checked document of `bytes` (which it views): Parse "Transfer file is not valid UTF-8",
// Parse "Not a valid Quillora transfer file: ..." (the reader's fault), Parse
// "Not a Quillora transfer file (wrong format marker)", or Validation for a
// version above the one this program reads. Touches no ledger.
Result<TransferDocument> read_transfer_file(const std::vector<std::uint8_t>& bytes);

// The command: reads and checks `bytes`, imports them, then recalculates
// every account it created, each in its own transaction. Once the import has
// committed the answer is the file's counts: an account whose recalculation
// fails is logged as a warning and left to the sweep at the next unlock.
// Logs "Transfer file import complete" with the account and transaction counts.
Result<TransferImportSummary> import_transfer(db::LazyDatabase ledger, const std::vector<std::uint8_t>& bytes);

}  // namespace quillora::services::transfer_file
