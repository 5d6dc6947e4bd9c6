/*
 * Creates an account together with the rows that belong to it: check reference types for a
 * checking account and a transaction for the opening balance. create_account validates the input,
 * runs insert_account in one transaction, then recalculates the balances and reads the account
 * back. insert_account does not check the type or name itself, so another caller must do that
 * first.
 */
#include "services/register/accounts/account_create.h"

#include <cmath>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/accounts/local_date.h"
#include "services/register/accounts/recalculate.h"

namespace quillora::services::accounts {
namespace {

// The balance starts at 0 even when an opening amount was given, because that amount is entered as
// a transaction instead.
constexpr std::string_view kInsertAccount = R"sql(
INSERT INTO accounts (name, account_type, institution, account_number_masked, current_balance,
                      credit_limit, auto_add_imports, sort_order)
VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, COALESCE((SELECT MAX(sort_order)+1 FROM accounts), 0))
)sql";

// OR IGNORE skips a row that clashes with a uniqueness rule instead of failing the whole creation.
constexpr std::string_view kInsertCheckRef = R"sql(
INSERT OR IGNORE INTO check_ref_types (account_id, label, sort_order, is_builtin)
VALUES (?1, ?2, ?3, 1)
)sql";

constexpr std::string_view kInsertOpeningBalance = R"sql(
INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, transfer_account_name)
VALUES (?1, ?2, 'Opening Balance', 'Initial account balance', ?3, 'cleared', 'manual', ?4)
)sql";

// The built-in check reference types of a checking account, in their order.
constexpr std::array<std::string_view, 5> kBuiltinCheckRefs = {"ATM", "Deposit", "Print Check", "Transfer", "EFT"};

}  // namespace

Result<void> validate_account_type(std::string_view account_type) {
  for (std::string_view t : kAccountTypes) {
    if (t == account_type) return {};
  }
  return AppError::validation(fmt::format("Invalid account type: {}", account_type));
}

Result<int64_t> insert_account(db::Connection& tx, const NewAccount& input) {
  std::string name(platform::trim_white_space(input.name));
  // An explicit choice wins; left out, it is true for investment accounts and false for the other
  // types.
  bool auto_add = input.auto_add_imports.value_or(input.account_type == "investment");
  QTRY(tx.execute(kInsertAccount, {name, input.account_type, input.institution, input.account_number_masked,
                                   input.credit_limit, auto_add}));
  // Read at once, because the inserts below would replace the last row id.
  int64_t id = tx.last_insert_rowid();

  if (input.account_type == "checking") {
    for (size_t i = 0; i < kBuiltinCheckRefs.size(); ++i) {
      // Orders start at 1, so "ATM" gets 1 and "EFT" gets 5.
      QTRY(tx.execute(kInsertCheckRef, {id, kBuiltinCheckRefs[i], static_cast<int64_t>(i + 1)}));
    }
  }

  double opening = input.current_balance.value_or(0.0);
  // The absolute value lets a negative opening, such as a card debt of -250, through as well. An
  // amount within the tolerance adds no transaction.
  if (std::fabs(opening) > kMoneyTolerance) {
    // Investment and loan balances come from outside the register, so their
    // opening row is a named-only transfer rather than income.
    db::Value transfer_name;
    if (input.account_type == "investment" || input.account_type == "loan") transfer_name = "Opening Balance";
    QTRY(tx.execute(kInsertOpeningBalance, {id, local_today(), opening, transfer_name}));
  }

  logging::info(kLogTarget, "Created account account_id={}", id);
  return id;
}

Result<Account> create_account(db::LazyDatabase ledger, const NewAccount& input) {
  // Type and name are checked before the ledger is used, so bad input is reported first.
  QTRY(validate_account_type(input.account_type));
  if (platform::is_blank(input.name)) return AppError::validation("Account name cannot be empty");
  return ledger.use([&](const db::Database& db) -> Result<Account> {
    int64_t id = QTRY(db::with_transaction(db, [&](db::Connection& tx) { return insert_account(tx, input); }));
    // Must come between the insert and the read: the row was stored with balance 0, and
    // get_account returns stored balances without computing them.
    QTRY(recalculate(db, id));
    return get_account(db, id);
  });
}

}  // namespace quillora::services::accounts
