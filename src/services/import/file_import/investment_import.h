// The investment share of a file import: one investment row of the file
// becomes an investment transaction, a cash movement, the account's
// uninvested-cash balance, or a skipped row with its reason; and the file's
// security prices reprice the account's own holdings.
//
// Everything runs on the writer's connection inside its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "error/result.h"
#include "services/import/file_import/import_duplicates.h"
#include "services/import/file_import/import_qif.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::file_import {

enum class InvestmentActionKind { kBuy, kShrsIn, kSell, kReinvest, kIncome, kSplit, kUnsupported };

// By the action trimmed and lower-cased ("BuyX" is a buy, "ShrsOut" is unsupported).
InvestmentActionKind classify_investment_action(std::string_view action);

namespace investment_outcome {
struct Recorded {
  std::string symbol;  // normalized; its holding wants a recompute
};
struct Duplicate {};
struct Skipped {};  // its message is in the error list
struct Cash {
  double amount = 0;  // signed; the row imports as a register row of it
};
struct CashSleeve {
  std::string date;
  double balance = 0;
};
}  // namespace investment_outcome

using InvestmentActionOutcome =
    std::variant<investment_outcome::Recorded, investment_outcome::Duplicate, investment_outcome::Skipped,
                 investment_outcome::Cash, investment_outcome::CashSleeve>;

// One row of an investment account that has an action. `row_number` is
// 1-based and names the row in messages. With `skip_duplicates`, a row whose
// key `keys` still counts is a Duplicate and uses that count up; recorded
// rows do not join `keys`, so rows of one call never match each other.
Result<InvestmentActionOutcome> import_qif_investment_action(db::Connection& conn, std::int64_t account_id,
                                                             std::size_t row_number, const ParsedQifTransaction& row,
                                                             std::string_view action, bool skip_duplicates,
                                                             InvestmentImportKeys& keys,
                                                             std::vector<std::string>& errors);

// The latest price per symbol (trimmed, upper-cased; by greatest date text,
// the first of equal dates) applied to the account's own non-cash holding of
// that symbol when its price date is older or absent. In an account a bank
// reports the change of market value moves through the cash sleeve.
// Answers how many holdings changed.
Result<std::int64_t> apply_qif_prices(db::Connection& conn, std::int64_t account_id,
                                      const std::vector<QifPrice>& prices);

// Whether a bank reports the account's holdings (one with a remote id, or
// of source 'simplefin').
Result<bool> has_bank_fed_holdings(db::Connection& conn, std::int64_t account_id);

// Sets the account's "$CASH" row to `balance` as of `date`.
Result<void> write_cash_sleeve(db::Connection& conn, std::int64_t account_id, const std::string& date,
                               double balance);

}  // namespace quillora::services::file_import
