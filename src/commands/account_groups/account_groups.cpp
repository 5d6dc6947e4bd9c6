/*
 * Connects the account-group commands to their service. Each body takes the state last and hands
 * it first to the service function of the same name, whose Result, error included, goes back
 * unchanged. No check is made here, so any rule for names, ids or order has to come from the
 * service. write_json turns a group record into its JSON object.
 */
#include "commands/account_groups/account_groups.h"

namespace quillora::commands {

// Keys are camelCase while the record's fields are snake_case, so renaming a field must leave its
// key alone.
void write_json(JsonWriter& w, const services::account_groups::AccountGroup& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("name", r.name);
  w.field("sortOrder", r.sort_order);
  w.field("createdAt", r.created_at);
  w.field("updatedAt", r.updated_at);
  w.end_object();
}

namespace account_groups {

namespace svc = services::account_groups;

Result<std::vector<AccountGroup>> list_account_groups(state::AppState& state) {
  return svc::list_account_groups(state);
}

Result<AccountGroup> create_account_group(std::string name, state::AppState& state) {
  return svc::create_account_group(state, name);
}

Result<AccountGroup> rename_account_group(std::int64_t id, std::string name, state::AppState& state) {
  return svc::rename_account_group(state, id, name);
}

Result<void> delete_account_group(std::int64_t id, state::AppState& state) {
  return svc::delete_account_group(state, id);
}

Result<void> set_account_group(std::int64_t account_id, std::optional<std::int64_t> group_id, state::AppState& state) {
  return svc::set_account_group(state, account_id, group_id);
}

Result<void> move_account_to_group(std::int64_t account_id, std::optional<std::int64_t> group_id,
                                   std::vector<std::int64_t> account_ids, state::AppState& state) {
  return svc::move_account_to_group(state, account_id, group_id, account_ids);
}

Result<void> reorder_account_groups(std::vector<std::int64_t> group_ids, state::AppState& state) {
  return svc::reorder_account_groups(state, group_ids);
}

}  // namespace account_groups
}  // namespace quillora::commands
