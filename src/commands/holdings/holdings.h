// Reading an investment account's holdings. Only the list is here so far: the account
// manager counts holdings and the register reads them; keeping holdings comes later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands {

namespace holdings {

// One row of `holdings` as the page reads it.
struct Holding {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string symbol;
  std::optional<std::string> description;
  double shares = 0;
  std::optional<double> price;  // none: no price known
  double market_value = 0;
  std::optional<std::string> price_as_of;
  std::string source;  // "manual", "simplefin", "csv", "quote" or "cash"
  std::optional<std::string> remote_holding_id;
  std::optional<double> cost_basis;  // none: not tracked
};

// The account's holdings, largest market value first, then by symbol. An account without
// holdings (or with no such id) answers an empty list.
Result<std::vector<Holding>> list_holdings(std::int64_t account_id, state::AppState& state);

}  // namespace holdings

void write_json(JsonWriter& w, const holdings::Holding& r);

}  // namespace quillora::commands
