// The recovery key's text: 20 random bytes shown as 32 characters of
// Crockford's Base32 in eight dash-joined groups of four, and the normaliser
// that turns whatever the user types back into the canonical 32 characters.
// The canonical text itself is the recovery slot's secret; it is never decoded
// back into bytes.
#pragma once

#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::services::db_envelope {

inline constexpr std::string_view kRecoveryKeyAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr size_t kRecoveryKeyLength = 32;
inline constexpr size_t kRecoveryKeyGroup = 4;

// A new key in its display form ("XXXX-XXXX-...", 39 characters). A failing OS
// random source is a fault here: it throws std::system_error.
std::string new_recovery_key();

// As new_recovery_key, with the random source's failure as an Io error.
Result<std::string> try_new_recovery_key();

// The canonical 32 characters of a typed key: white space, "-" and "_" are
// skipped, letters upper-cased, I and L read as 1 and O as 0. Refusals are
// AppError::Message sentences: the first character that cannot be part of a
// key (quoted as typed), else a count other than 32.
Result<std::string> normalize_recovery_key(std::string_view typed);

}  // namespace quillora::services::db_envelope
