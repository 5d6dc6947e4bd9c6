// Investment transactions. Only the read of which register rows of an
// investment account were recorded as investment transactions is here so
// far; recording trades comes later, and its argument records are here
// already.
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

struct NewInvestmentTransaction {
  static constexpr const char* kRecordName = "NewInvestmentTransaction";
  std::int64_t account_id = 0;
  std::string date;
  std::string txn_type;
  std::string symbol;
  double shares = 0;
  double price = 0;
  double fee = 0;
  double amount = 0;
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
  std::optional<double> shares;
  std::optional<double> price;
  std::optional<double> fee;
  std::optional<double> amount;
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

// The command list_linked_cash_transactions: one pair per investment
// transaction of the account that links a register row, ordered by the
// register row's id. Empty for an account with none (or no such id).
Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(const db::Database& db,
                                                                         std::int64_t account_id);

}  // namespace quillora::services::investments
