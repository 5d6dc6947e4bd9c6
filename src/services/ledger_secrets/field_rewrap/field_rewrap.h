// Re-sealing of every stored CredentialBlob when the ledger's field secret
// changes (conversion to an encrypted ledger, password change of a plaintext
// one), and the read-back that proves every blob opens under a secret.
//
// The values, in this order: the six credential columns of bank_connections,
// one column at a time (ofx_acct_id_enc, ofx_username_enc, ofx_password_enc,
// teller_token_enc, simplefin_token_enc, plaid_token_enc; NULLs skipped), then
// the settings rows whose value_blob is not NULL.
//
// Thread safety: each call uses only the connection it is given, which the
// caller holds for the call.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "error/result.h"

namespace quillora::services::field_rewrap {

struct RewrapCounts {
  uint64_t credentials = 0;  // credential values re-sealed, all six columns
  uint64_t settings = 0;     // settings blobs re-sealed
  bool operator==(const RewrapCounts&) const = default;
};

// Opens every blob under `old_secret` and seals it again under `new_secret`
// (fresh salt and nonce), inside the transaction the caller has begun on
// `conn`; it neither begins nor ends one. The first value that does not open
// stops the run with an Encryption error naming its column and connection id
// (or settings key); the caller's rollback then leaves every blob as it was.
Result<RewrapCounts> rewrap_field_blobs(db::Connection& conn, std::string_view old_secret,
                                        std::string_view new_secret);

// Opens every blob under `secret` and returns how many opened; writes nothing.
// The first failure is an Encryption error naming the value.
Result<uint64_t> read_back_field_blobs(db::Connection& conn, std::string_view secret);

}  // namespace quillora::services::field_rewrap
