// The master password verifier: a PHC string of an Argon2id hash of the
// password, kept in the ledger's settings under "master_password_hash".
// Written as $argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash> with a fresh
// 16-byte salt; checked with whatever algorithm, version, costs and salt the
// stored string names (costs within the bounds of check_argon2_params' upper
// limits).
//
// Changing the password (which also touches the key file or the stored
// secrets) lives in services::master_password.
//
// Thread safety: the functions take the Database's connection locks through
// the accessors of access.h; hashing runs before any lock is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"
#include "error/result.h"

namespace quillora::db {

inline constexpr std::string_view kMasterPasswordHashKey = "master_password_hash";
inline constexpr size_t kMinPasswordChars = 6;

// Validation "Password must be at least 6 characters" when the password has
// fewer than 6 Unicode scalar values (not bytes; not trimmed).
Result<void> check_new_password_length(std::string_view password);

// A fresh verifier for `password`; Encryption "Argon2 hash failed: {}".
Result<std::string> make_master_password_hash(std::string_view password);

// "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)" on `conn`,
// inside whatever transaction the caller holds.
Result<void> write_master_password_hash(Connection& conn, std::string_view phc);

// The stored verifier, or none when there is no row; any other failure is the
// Database error.
Result<std::optional<std::string>> read_master_password_hash(Connection& conn);

// Checks `password` against a verifier text: Encryption "Invalid stored hash:
// {}" when it does not parse, Encryption "Argon2 parameters rejected: {}" for
// costs beyond the bounds, InvalidPassword for a mismatch or any other
// failure of the verification.
Result<void> verify_master_password_hash(std::string_view phc, std::string_view password);

// Replaces the verifier with one of `password`, in a statement of its own on
// the writer. A password shorter than 6 characters is refused first.
Result<void> store_master_password_hash(const Database& database, std::string_view password);

// Accepts a matching password. When no verifier is stored the password is
// taken as the master password and its verifier stored (a short one refused).
Result<void> check_master_password(const Database& database, std::string_view password);

// Like check_master_password, but a ledger with no verifier (or whose
// verifier cannot be read) is refused with a Message and nothing is stored.
Result<void> confirm_master_password(const Database& database, std::string_view password);

}  // namespace quillora::db
