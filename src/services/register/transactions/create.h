// Entering a transaction by hand, in one of three shapes: a plain row, a
// transfer pair (the row and its mirror in the target account, linked both
// ways, neither with a category), or a split transaction whose lines may
// carry transfer legs. Created rows are 'manual' with no bank id, so they are
// never pending imports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/money.h"
#include "error/result.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/transaction.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

struct NewTransaction {
  static constexpr const char* kRecordName = "NewTransaction";
  int64_t account_id = 0;
  std::string date;   // a calendar date "%Y-%m-%d"
  std::string payee;  // tested trimmed, stored as received
  std::optional<int64_t> category_id;  // plain rows only
  std::optional<std::string> memo;
  db::Money amount = 0;
  std::optional<std::string> check_number;
  std::optional<std::string> status;  // none = "uncleared"
  std::optional<std::vector<splits::NewSplit>> splits;  // none or empty = not split
  std::optional<int64_t> transfer_to_account_id;

  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.optional("categoryId", category_id);
    v.optional("memo", memo);
    v.required("amount", amount);
    v.optional("checkNumber", check_number);
    v.optional("status", status);
    v.optional("splits", splits);
    v.optional("transferToAccountId", transfer_to_account_id);
  }
};

// The checks made before the ledger is touched, in order: payee, date
// (required, then a calendar date), status, transfer with split lines.
Result<void> validate_new_transaction(const NewTransaction& input);

// The command create_transaction: validates, writes in one transaction
// (nothing stays on any failure), recalculates the touched accounts, then
// answers the new row (the row in account_id for a transfer). A failing
// recalculation is returned although the row stays created.
Result<Transaction> create_transaction(const db::Database& db, const NewTransaction& input);

}  // namespace quillora::services::transactions
