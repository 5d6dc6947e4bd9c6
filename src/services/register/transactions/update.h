// Editing one register row in place. Only the fields given are written; the
// same transaction keeps the other side of a linked pair and the mirrors of
// split legs in step. A row's account never changes here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/money.h"
#include "db/record.h"
#include "error/result.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/transaction.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

// Tri fields may be left as is (absent), cleared (null) or set.
struct UpdateTransaction {
  static constexpr const char* kRecordName = "UpdateTransaction";
  int64_t id = 0;
  std::optional<std::string> date;  // none = leave
  std::optional<std::string> payee;
  db::Tri<int64_t> category_id;
  db::Tri<std::string> memo;
  std::optional<db::Money> amount;
  db::Tri<std::string> check_number;
  std::optional<std::string> status;
  std::optional<std::vector<splits::NewSplit>> splits;  // given = replace (empty removes)

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("date", date);
    v.optional("payee", payee);
    v.tri("categoryId", category_id);
    v.tri("memo", memo);
    v.optional("amount", amount);
    v.tri("checkNumber", check_number);
    v.optional("status", status);
    v.optional("splits", splits);
  }
};

// The command update_transaction: the checks and writes in one transaction
// (nothing stays on any failure), then the row's account (always), the
// peer's and the legs' accounts are recalculated, then the row as it reads.
Result<Transaction> update_transaction(const db::Database& db, const UpdateTransaction& input);

}  // namespace quillora::services::transactions
