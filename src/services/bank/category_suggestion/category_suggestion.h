// A category for a pending import from the ledger's own history: the one the
// same payee (compared without regard to ASCII case, on every row of every
// account, pending imports included) has carried most often, the latest used
// among equally frequent ones. Both functions work on the connection their
// caller holds and keep no state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::category_suggestion {

// One entry per distinct text (byte equality), keyed by the text as given:
// its trimmed form's most used category, or none (a blank text, no history, a
// failed query). Only reads; no texts, no statement.
std::map<std::string, std::optional<std::int64_t>> infer_category(db::Connection& conn,
                                                                   const std::vector<std::string>& payees);

// Gives row `id` its payee's most used category among the other rows when it
// has none. Success, nothing done, for a missing row, a row with a category
// or a blank payee, no history, or a failed read; only a failed update is an
// error. The caller decides the row is one that may be categorised (the
// accept and rule paths pass pending imports only).
Result<void> auto_categorize_import(db::Connection& conn, std::int64_t id);

}  // namespace quillora::services::category_suggestion
