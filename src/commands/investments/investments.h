// Reading which register rows of an investment account were recorded as investment
// transactions. Only that read is here so far; recording trades comes later.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

namespace investments {

struct RecordedInvestmentIds {
  std::int64_t transaction_id = 0;             // the bank (register) row
  std::int64_t investment_transaction_id = 0;  // the investment transaction made from it
};

// One pair per investment transaction of the account that links a register row, ordered by
// the register row's id. Empty for an account with none (or no such id).
Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(std::int64_t account_id,
                                                                         state::AppState& state);

}  // namespace investments

void write_json(JsonWriter& w, const investments::RecordedInvestmentIds& r);

}  // namespace quillora::commands
