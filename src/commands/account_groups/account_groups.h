// Bodies of the account-group commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"
#include "services/account_groups/account_groups.h"

namespace quillora::state {
// A forward declaration is enough because the bodies take AppState only by reference; it keeps the
// state header out of this one.
class AppState;
}

namespace quillora::commands {

// Declared in quillora::commands beside the other write_json overloads, not in account_groups; the
// record type selects it.
void write_json(JsonWriter& w, const services::account_groups::AccountGroup& r);

namespace account_groups {

using services::account_groups::AccountGroup;

Result<std::vector<AccountGroup>> list_account_groups(state::AppState& state);
Result<AccountGroup> create_account_group(std::string name, state::AppState& state);
Result<AccountGroup> rename_account_group(std::int64_t id, std::string name, state::AppState& state);
Result<void> delete_account_group(std::int64_t id, state::AppState& state);
// group_id may be empty, and the body forwards it that way without putting an id in its place.
Result<void> set_account_group(std::int64_t account_id, std::optional<std::int64_t> group_id, state::AppState& state);
Result<void> move_account_to_group(std::int64_t account_id, std::optional<std::int64_t> group_id,
                                   std::vector<std::int64_t> account_ids, state::AppState& state);
Result<void> reorder_account_groups(std::vector<std::int64_t> group_ids, state::AppState& state);

}  // namespace account_groups
}  // namespace quillora::commands
