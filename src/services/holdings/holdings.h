// An investment account's holdings. Only the list is read so far: the account
// manager counts holdings and the register reads them; keeping holdings comes
// later, and its argument and result records are here already.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/record.h"
#include "error/result.h"

namespace quillora::db {
class Database;
}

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
  }
};

struct UpdateHolding {
  static constexpr const char* kRecordName = "UpdateHolding";
  std::int64_t id = 0;
  std::optional<std::string> symbol;
  db::Tri<std::string> description;
  std::optional<double> shares;
  db::Tri<double> price;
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
  double price = 0;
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

// The command list_holdings: the account's holdings, largest market value
// first, then by symbol. An account without holdings (or with no such id)
// answers an empty list.
Result<std::vector<Holding>> list_holdings(const db::Database& db, std::int64_t account_id);

}  // namespace quillora::services::holdings
