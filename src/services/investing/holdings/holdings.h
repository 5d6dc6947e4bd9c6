// The positions of an investment account kept by hand: list, create, edit
// and delete holdings, and the lookups the holding and price writes share.
//
// The account's value is the sum of its holdings' market values, so every
// change here (1) writes the row in one transaction, (2) moves the change in
// market value through the account's uninvested-cash row in that same
// transaction (cash_sleeve.h), and (3) recalculates the account after the
// commit. A failure of the recalculation or of the read-back is answered
// while the change stays committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/money.h"
#include "db/record.h"
#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::holdings {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::holdings";

// One row of `holdings` as the page reads it.
struct Holding {
  static constexpr const char* kRecordName = "Holding";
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
  std::string created_at;
  std::string updated_at;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("symbol", symbol);
    v.required("description", description);
    v.required("shares", shares);
    v.required("price", price);
    v.required("marketValue", market_value);
    v.required("priceAsOf", price_as_of);
    v.required("source", source);
    v.required("remoteHoldingId", remote_holding_id);
    v.required("costBasis", cost_basis);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

struct UpdateHolding {
  static constexpr const char* kRecordName = "UpdateHolding";
  std::int64_t id = 0;
  std::optional<std::string> symbol;
  db::Tri<std::string> description;
  std::optional<db::Money> shares;
  db::Tri<db::Money> price;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("symbol", symbol);
    v.tri("description", description);
    v.optional("shares", shares);
    v.tri("price", price, db::Trail::kMayOmit);
  }
};

struct PriceRow {
  static constexpr const char* kRecordName = "PriceRow";
  std::string symbol;
  db::Money price = 0;
  std::optional<std::string> as_of;
  template <class V> void fields(V& v) {
    v.required("symbol", symbol);
    v.required("price", price);
    v.optional("asOf", as_of, db::Trail::kMayOmit);
  }
};

struct PriceImportSummary {
  static constexpr const char* kRecordName = "PriceImportSummary";
  std::int64_t updated = 0;
  std::int64_t skipped_not_held = 0;
  template <class V> void fields(V& v) {
    v.required("updated", updated);
    v.required("skippedNotHeld", skipped_not_held);
  }
};

// The holding with `id`; none is "Not found: Holding {id} not found".
Result<Holding> get_holding(db::Connection& conn, std::int64_t id);

// The account's holding of `symbol`, compared exactly (normalize first); none
// is "Validation error: You do not hold {symbol} in this account".
Result<Holding> get_holding_by_symbol(db::Connection& conn, std::int64_t account_id, std::string_view symbol);

// The command list_holdings: the account's holdings, largest market value
// first, then by symbol, the cash row among them. An account without
// holdings (or with no such id) answers an empty list.
Result<std::vector<Holding>> list_holdings(const db::Database& db, std::int64_t account_id);

// The command create_holding: a manual position of the normalized symbol
// (not "$CASH"), shares at least 0, valued shares x price (0 without a
// price), paid from the cash sleeve. Its cost basis starts untracked. A
// price below 0 is "Price must not be negative"; shares x price past the
// money bound is refused as the decoder refuses a figure past it.
Result<Holding> create_holding(const db::Database& db, std::int64_t account_id, const std::string& symbol,
                               const std::optional<std::string>& description, db::Money shares,
                               std::optional<db::Money> price);

// The command update_holding. The row becomes a manual one (no remote id);
// a new symbol takes the position's trades with it, unless the account has
// trades of that symbol already. Giving neither shares nor price keeps the
// market value. The uninvested-cash row keeps its identity: only its amount
// can change, and no cash moves for it. Prices and values are bounded as in
// create_holding.
Result<Holding> update_holding(const db::Database& db, const UpdateHolding& input);

// The command delete_holding: the row and every trade of its symbol in the
// account; its value returns to the cash sleeve.
Result<void> delete_holding(const db::Database& db, std::int64_t id);

}  // namespace quillora::services::holdings
