// Changing the master password of the open ledger, keeping the verifier, the
// key file (encrypted ledger) or the stored secrets (plaintext ledger) and the
// held password in step.
//
// Invariants:
//  (1) For an encrypted ledger the verifier and the key file's password slot
//      never disagree: the verifier is written in a transaction that commits
//      only after the new key file is in place, and the old key file is put
//      back when that commit fails.
//  (2) For a plaintext ledger the new verifier and every re-sealed blob land
//      in one transaction, or none of them does.
//  (3) The held password changes only after (1) or (2) has succeeded, so a
//      failed change leaves the open ledger working with the old password.
//
// Thread safety: Argon2 runs before any lock is taken; then the writer
// connection is held, and inside it the process-wide key-file lock.
#pragma once

#include <string_view>

#include "db/database.h"
#include "error/result.h"

namespace quillora::services::master_password {

// Makes `new_password` the master password of `database` (the caller has
// checked its length). The old password is not needed: an encrypted ledger
// re-wraps with the file key in memory, a plaintext one re-seals its blobs
// from the held password.
Result<void> change_master_password(const db::Database& database, std::string_view new_password);

}  // namespace quillora::services::master_password
