// Bodies of the check-number and check-reference commands, and the writer of
// CheckRefType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"
#include "services/check_refs/check_refs.h"

namespace quillora::state {
class AppState;
}

namespace quillora::services::check_refs {
void write_json(commands::JsonWriter& w, const CheckRefType& r);
}

namespace quillora::commands::check_refs {

using services::check_refs::CheckRefType;

Result<std::vector<CheckRefType>> list_check_ref_types(std::int64_t account_id, state::AppState& state);
Result<CheckRefType> add_check_ref_type(std::int64_t account_id, const std::string& label, state::AppState& state);
// A built-in or missing label is left alone and the call still succeeds.
Result<void> delete_check_ref_type(std::int64_t id, state::AppState& state);
Result<std::int64_t> next_check_number(std::int64_t account_id, state::AppState& state);

}  // namespace quillora::commands::check_refs
