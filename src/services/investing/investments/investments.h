// Investment transactions: the trade history of an investment account, its
// cost-basis method and the detail of one position.
//
// The history is the one source of truth for a position. Every write runs in
// one transaction on the writer that ends by recomputing each symbol whose
// history changed (holding_recompute.h), so the holdings row and the cash
// sleeve are current when it commits; the account's balances are
// recalculated after the commit. A failure of that recalculation or of the
// read-back is answered while the change stays committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/money.h"
#include "db/record.h"
#include "error/result.h"
#include "services/investing/cost_basis/cost_basis.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::investments {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::investments";

struct RecordedInvestmentIds {
  static constexpr const char* kRecordName = "RecordedInvestmentIds";
  std::int64_t transaction_id = 0;             // the bank (register) row
  std::int64_t investment_transaction_id = 0;  // the investment transaction made from it
  template <class V> void fields(V& v) {
    v.required("transactionId", transaction_id);
    v.required("investmentTransactionId", investment_transaction_id);
  }
};

// One row of `investment_transactions`.
struct InvestmentTransaction {
  static constexpr const char* kRecordName = "InvestmentTransaction";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string date;
  std::string txn_type;  // "buy", "sell", "div", "reinvest" or "split"
  std::string symbol;
  double shares = 0;  // for "split" the ratio
  double price = 0;
  double fee = 0;
  double amount = 0;
  std::optional<std::string> memo;
  std::optional<std::int64_t> linked_transaction_id;  // the bank cash row it was recorded from
  std::string created_at;
  std::string updated_at;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("symbol", symbol);
    v.required("shares", shares);
    v.required("price", price);
    v.required("fee", fee);
    v.required("amount", amount);
    v.required("memo", memo);
    v.required("linkedTransactionId", linked_transaction_id);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

// The detail of one position, recomputed from its history on every call.
struct PositionCostBasis {
  static constexpr const char* kRecordName = "PositionCostBasis";
  std::int64_t account_id = 0;
  std::string symbol;
  std::string method;  // the stored text
  double shares = 0;
  std::optional<double> cost_basis;       // none: no share-moving row, not tracked
  std::optional<double> market_value;     // none: the account holds no such row
  std::optional<double> unrealized_gain;  // none unless both above are known
  std::vector<cost_basis::OpenLot> open_lots;
  std::vector<cost_basis::RealizedSale> realized;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("symbol", symbol);
    v.required("method", method);
    v.required("shares", shares);
    v.required("costBasis", cost_basis);
    v.required("marketValue", market_value);
    v.required("unrealizedGain", unrealized_gain);
    v.required("openLots", open_lots);
    v.required("realized", realized);
  }
};

struct NewInvestmentTransaction {
  static constexpr const char* kRecordName = "NewInvestmentTransaction";
  std::int64_t account_id = 0;
  std::string date;
  std::string txn_type;
  std::string symbol;
  db::Money shares = 0;
  db::Money price = 0;
  db::Money fee = 0;
  db::Money amount = 0;
  std::optional<std::string> memo;
  std::optional<std::int64_t> linked_transaction_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("symbol", symbol);
    v.defaulted("shares", shares);
    v.defaulted("price", price);
    v.defaulted("fee", fee);
    v.defaulted("amount", amount);
    v.optional("memo", memo, db::Trail::kMayOmit);
    v.optional("linkedTransactionId", linked_transaction_id, db::Trail::kMayOmit);
  }
};

struct UpdateInvestmentTransaction {
  static constexpr const char* kRecordName = "UpdateInvestmentTransaction";
  std::int64_t id = 0;
  std::optional<std::string> date;
  std::optional<std::string> txn_type;
  std::optional<std::string> symbol;
  std::optional<db::Money> shares;
  std::optional<db::Money> price;
  std::optional<db::Money> fee;
  std::optional<db::Money> amount;
  db::Tri<std::string> memo;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("date", date);
    v.optional("txnType", txn_type);
    v.optional("symbol", symbol);
    v.optional("shares", shares);
    v.optional("price", price);
    v.optional("fee", fee);
    v.optional("amount", amount);
    v.tri("memo", memo, db::Trail::kMayOmit);
  }
};

// The command record_investment_transaction: checks the symbol (normalized,
// not "$CASH"), the date (a real "%Y-%m-%d" day), the type, the fee and the
// numbers in that order, then stores the row with its amount derived from the
// type, recomputes the symbol and answers the stored row. A linked id must
// name a bank-fed register row of the same account that no other trade carries.
Result<InvestmentTransaction> record_investment_transaction(const db::Database& db,
                                                            const NewInvestmentTransaction& input);

// The command update_investment_transaction: merges the given fields into the
// stored row (the account and the link never change), checks the merged row
// as record does, and recomputes the new symbol, then the old one when it changed.
Result<InvestmentTransaction> update_investment_transaction(const db::Database& db,
                                                            const UpdateInvestmentTransaction& input);

// The command delete_investment_transaction. Taking the last trade of a
// hand-kept position deletes its holdings row; taking its last dividend only
// clears the cached basis.
Result<void> delete_investment_transaction(const db::Database& db, std::int64_t id);

// The command list_investment_transactions: newest date first, ties by id
// descending; with a symbol (normalized) only that symbol's rows. No account
// check: an unknown id lists nothing.
Result<std::vector<InvestmentTransaction>> list_investment_transactions(const db::Database& db,
                                                                        std::int64_t account_id,
                                                                        const std::optional<std::string>& symbol);

// The command get_cost_basis_method: the stored text ("fifo" unless set).
Result<std::string> get_cost_basis_method(const db::Database& db, std::int64_t account_id);

// The command set_cost_basis_method: "fifo", "average" or "specific" after
// trimming and lower-casing; stores it and recomputes every symbol of the
// account, even when the method was already stored.
Result<void> set_cost_basis_method(const db::Database& db, std::int64_t account_id, const std::string& method);

// The command get_position_detail: the symbol's (normalized) open lots,
// realized sales, shares and basis from its history, beside the market value
// of the account's holdings row. Shares are the history's, not the row's.
Result<PositionCostBasis> get_position_detail(const db::Database& db, std::int64_t account_id,
                                              const std::string& symbol);

// The command list_linked_cash_transactions: one pair per investment
// transaction of the account that links a register row, ordered by the
// register row's id. Empty for an account with none (or no such id).
Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(const db::Database& db,
                                                                         std::int64_t account_id);

}  // namespace quillora::services::investments
