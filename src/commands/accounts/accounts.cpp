/*
 * Serves the account commands from the account service and writes its record as JSON. Most bodies
 * only move the state to the front of the arguments and call the service function of the same
 * name. Creating and updating first repack the decoded command input into svc::NewAccount or
 * svc::UpdateAccount. A service error is returned as it comes.
 */
#include "commands/accounts/accounts.h"

#include "services/accounts/account_create.h"
#include "services/accounts/account_lifecycle.h"
#include "services/accounts/account_update.h"

namespace quillora::commands {

// accountNumberMasked carries the record's field as it stands; no masking happens while writing.
void write_json(JsonWriter& w, const services::accounts::Account& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("name", r.name);
  w.field("accountType", r.account_type);
  w.field("institution", r.institution);
  w.field("accountNumberMasked", r.account_number_masked);
  w.field("currentBalance", r.current_balance);
  w.field("balanceThroughToday", r.balance_through_today);
  w.field("creditLimit", r.credit_limit);
  w.field("isActive", r.is_active);
  w.field("autoAddImports", r.auto_add_imports);
  w.field("sortOrder", r.sort_order);
  w.field("groupId", r.group_id);
  w.field("createdAt", r.created_at);
  w.field("updatedAt", r.updated_at);
  w.end_object();
}

namespace accounts {

namespace svc = services::accounts;

Result<std::vector<Account>> list_accounts(state::AppState& state) { return svc::list_accounts(state); }

Result<Account> get_account(std::int64_t id, state::AppState& state) { return svc::get_account(state, id); }

Result<Account> create_account(NewAccount input, state::AppState& state) {
  // Positional initialisation: the order has to follow svc::NewAccount, and swapping two
  // neighbours of one type would still compile. The strings are moved out, so input must not be
  // read for them afterwards.
  svc::NewAccount in{std::move(input.name),        std::move(input.account_type),
                     std::move(input.institution), std::move(input.account_number_masked),
                     input.current_balance,        input.credit_limit,
                     input.auto_add_imports};
  return svc::create_account(state, in);
}

Result<Account> update_account(UpdateAccount input, state::AppState& state) {
  // The same positional rule applies, but the id leads and no balance is carried; a new balance
  // goes through set_account_balance.
  svc::UpdateAccount in{input.id,
                        std::move(input.name),
                        std::move(input.account_type),
                        std::move(input.institution),
                        std::move(input.account_number_masked),
                        input.credit_limit,
                        input.is_active,
                        input.auto_add_imports,
                        input.sort_order};
  return svc::update_account(state, in);
}

Result<void> delete_account(std::int64_t id, state::AppState& state) { return svc::delete_account(state, id); }

Result<Account> set_account_balance(std::int64_t account_id, double new_balance, state::AppState& state) {
  return svc::set_account_balance(state, account_id, new_balance);
}

Result<std::optional<std::string>> get_account_type_lock(std::int64_t id, state::AppState& state) {
  return svc::get_account_type_lock(state, id);
}

Result<void> reorder_accounts(std::vector<std::int64_t> account_ids, state::AppState& state) {
  return svc::reorder_accounts(state, account_ids);
}

}  // namespace accounts
}  // namespace quillora::commands
