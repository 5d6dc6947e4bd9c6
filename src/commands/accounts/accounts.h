// Bodies of the account commands: each maps its decoded arguments onto the
// account service and answers its record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.h"
#include "commands/json_writer.h"
#include "error/result.h"
#include "services/accounts/account.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

void write_json(JsonWriter& w, const services::accounts::Account& r);

namespace accounts {

using services::accounts::Account;

Result<std::vector<Account>> list_accounts(state::AppState& state);
Result<Account> get_account(std::int64_t id, state::AppState& state);
// input is taken by value so that the body can move its strings into the service's input.
Result<Account> create_account(NewAccount input, state::AppState& state);
Result<Account> update_account(UpdateAccount input, state::AppState& state);
Result<void> delete_account(std::int64_t id, state::AppState& state);
// Answers the account, unlike delete_account and reorder_accounts, which answer only success or an
// error.
Result<Account> set_account_balance(std::int64_t account_id, double new_balance, state::AppState& state);
// Has three outcomes: an error, success without a string, and success with one. Test the Result
// before the optional.
Result<std::optional<std::string>> get_account_type_lock(std::int64_t id, state::AppState& state);
Result<void> reorder_accounts(std::vector<std::int64_t> account_ids, state::AppState& state);

}  // namespace accounts
}  // namespace quillora::commands
