// Proof that an encrypted copy may take a plaintext ledger's place: it opens
// through its own key file with the master password, passes the integrity
// check, carries the field secret its stored secrets were re-sealed under,
// matches the plaintext ledger's schema, row counts, transaction totals and
// settings keys, and every re-sealed value opens again. Every refusal ends
// with "Your ledger is unchanged.": nothing of the ledger has been touched yet.
//
// Thread safety: runs on the calling thread on connections of its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "error/result.h"
#include "services/session/conversion/paths.h"
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"

namespace quillora::services::conversion {

struct ParitySnapshot {
  std::string schema;  // "type|name|sql" per object, type then name order, joined by "\n"
  std::vector<std::pair<std::string, int64_t>> tables;  // user tables by name, with their row counts
  // Transactions: count, distinct payees, amount and balance_after sums in
  // cents, sum of ids.
  std::array<int64_t, 5> transaction_totals{};
  std::vector<std::string> settings_keys;  // in key order
  bool operator==(const ParitySnapshot&) const = default;
};

// A table name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quote_identifier(std::string_view name);

// The snapshot on an open connection; the first failing statement's error.
Result<ParitySnapshot> parity_snapshot(db::Connection& conn);

// The first difference, as the Message "The encrypted copy at {} does not
// match the original ({}), ...".
Result<void> compare_parity(const ParitySnapshot& source, const ParitySnapshot& copy,
                            const std::filesystem::path& copy_path);

// Writes the copy's first 16 bytes into the copy's key file; Message "{} has
// no readable header" when fewer could be read.
Result<void> bind_copy_key_file(const MigrationPaths& paths, const std::vector<unsigned char>& header);

// Runs every check on the copy, binds its key file (a failure there only
// warns), closes it and checkpoints it.
Result<void> verify_encrypted_copy(const MigrationPaths& paths, const std::string& password,
                                   const std::string& new_secret, const db::FileKey& file_key,
                                   const ParitySnapshot& source, const field_rewrap::RewrapCounts& counts);

}  // namespace quillora::services::conversion
