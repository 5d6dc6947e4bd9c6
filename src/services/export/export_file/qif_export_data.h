// What the QIF export reads of the ledger: the accounts in display order, the
// category tree as full paths, the securities and one price per security,
// the trades, history-less holdings and cash of investment accounts, and
// every split line, read into memory before a line is written; then each
// account's register rows (pending imports left out), read one at a time
// as the document is written, so a register of any length is never held.
//
// Invariants of a loaded QifExportData:
//   (1) It and the register rows read after it are one snapshot when they
//       are read on one connection inside one read transaction (the
//       caller's), so split lines never lack their owner.
//   (2) The three investment maps hold only accounts of type "investment".
//   (3) `splits` holds the lines of every transaction that has any, by
//       transaction id, in sort order; a row shows them only when its
//       has_splits is set.
// Texts are as stored; nothing here cleans them for the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::export_file {

struct ExportAccount {
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
};

struct ExportCategory {
  std::string full_path;
  std::string category_type;
  bool tax_relevant = false;
};

struct ExportPrice {
  std::string symbol;
  double price = 0;
  std::string date;
};

struct ExportTransaction {
  std::int64_t id = 0;
  std::string date;
  std::string payee;
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> check_number;
  std::string status;
  std::optional<std::string> category_path;
  // The peer's current account name, else the stored transfer name.
  std::optional<std::string> transfer_other_name;
  bool has_splits = false;
};

struct ExportSplit {
  std::optional<std::string> category_path;
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> transfer_other_name;
};

struct ExportInvestmentTransaction {
  std::string date;
  std::string txn_type;
  std::string symbol;
  double shares = 0;  // the ratio for "split"
  double price = 0;
  double fee = 0;
  double amount = 0;
  std::optional<std::string> memo;
};

// A holding with shares but no trade history.
struct ExportPosition {
  std::string symbol;
  double shares = 0;
  std::optional<double> cost_basis;
  std::optional<std::string> price_date;  // absent without a positive price
  std::string updated_date;
};

struct ExportCashBalance {
  double market_value = 0;
  std::string date;
};

struct QifExportData {
  std::vector<ExportAccount> accounts;
  std::vector<ExportCategory> categories;
  std::vector<std::string> securities;  // symbols; each is the security's name too
  std::vector<ExportPrice> prices;      // one per symbol, by symbol
  std::unordered_map<std::int64_t, std::string> category_paths;  // categories reachable from a root
  std::unordered_map<std::int64_t, std::vector<ExportInvestmentTransaction>> investment_transactions;
  std::unordered_map<std::int64_t, std::vector<ExportPosition>> positions;
  std::unordered_map<std::int64_t, ExportCashBalance> cash_balances;
  std::unordered_map<std::int64_t, std::vector<ExportSplit>> splits;  // by transaction id
};

// Everything above, read on `conn` (inside the caller's read transaction).
// Database error on any failing statement or a NULL where a field is not
// optional; nothing partial is answered.
Result<QifExportData> load_qif_export_data(db::Connection& conn);

// The register rows of `account_id`, pending imports left out, by date then
// id, each handed to `row` as it is read (the record is reused: valid only
// during the call). The first failure, a read's Database error or `row`'s
// own, ends the walk and is answered.
Result<void> each_export_transaction(db::Connection& conn, const QifExportData& data, std::int64_t account_id,
                                     const std::function<Result<void>(const ExportTransaction&)>& row);

}  // namespace quillora::services::export_file
