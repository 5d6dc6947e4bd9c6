// Records of the QIF import: the parsed file as the page sends it back and the
// options of an import.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"

namespace quillora::services::file_import {

struct ParsedSplit {
  static constexpr const char* kRecordName = "ParsedSplit";
  std::optional<std::string> category;
  std::optional<std::string> memo;
  std::optional<double> amount;
  bool is_transfer = false;
  std::optional<std::string> transfer_target;
  template <class V> void fields(V& v) {
    v.optional("category", category);
    v.optional("memo", memo);
    v.optional("amount", amount);
    v.defaulted("isTransfer", is_transfer);
    v.optional("transferTarget", transfer_target, db::Trail::kMayOmit);
  }
};

struct ParsedQifTransaction {
  static constexpr const char* kRecordName = "ParsedQifTransaction";
  std::optional<std::string> date;
  std::optional<double> amount;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  std::optional<std::string> category;
  std::optional<std::string> check_number;
  std::optional<std::string> cleared;
  bool is_transfer = false;
  std::optional<std::string> transfer_target;
  std::vector<ParsedSplit> splits;
  std::optional<std::string> action;
  std::optional<std::string> security;
  std::optional<std::string> security_name;
  std::optional<double> quantity;
  std::optional<double> price;
  std::optional<double> commission;
  // An OFX row's FITID; none for QIF and CSV rows. The import keeps it beside
  // the row it writes and tells overlapping statements' rows apart by it.
  std::optional<std::string> fitid;
  template <class V> void fields(V& v) {
    v.optional("date", date);
    v.optional("amount", amount);
    v.optional("payee", payee);
    v.optional("memo", memo);
    v.optional("category", category);
    v.optional("checkNumber", check_number);
    v.optional("cleared", cleared);
    v.required("isTransfer", is_transfer);
    v.optional("transferTarget", transfer_target);
    v.required("splits", splits);
    v.optional("action", action, db::Trail::kMayOmit);
    v.optional("security", security, db::Trail::kMayOmit);
    v.optional("securityName", security_name, db::Trail::kMayOmit);
    v.optional("quantity", quantity, db::Trail::kMayOmit);
    v.optional("price", price, db::Trail::kMayOmit);
    v.optional("commission", commission, db::Trail::kMayOmit);
    v.optional("fitid", fitid, db::Trail::kMayOmit);
  }
};

struct QifPrice {
  static constexpr const char* kRecordName = "QifPrice";
  std::string symbol;
  double price = 0;
  std::string date;
  template <class V> void fields(V& v) {
    v.required("symbol", symbol);
    v.required("price", price);
    v.required("date", date);
  }
};

struct ImportQifOptions {
  static constexpr const char* kRecordName = "ImportQifOptions";
  std::int64_t target_account_id = 0;
  std::uint64_t source_account_index = 0;
  std::vector<ParsedQifTransaction> transactions;
  // File category text -> ledger category (none = import uncategorised).
  std::map<std::string, std::optional<std::int64_t>> category_mapping;
  bool skip_duplicates = false;
  std::vector<QifPrice> prices;
  std::vector<std::string> price_warnings;
  template <class V> void fields(V& v) {
    v.required("targetAccountId", target_account_id);
    v.required("sourceAccountIndex", source_account_index);
    v.required("transactions", transactions);
    v.required("categoryMapping", category_mapping);
    v.required("skipDuplicates", skip_duplicates);
    v.defaulted("prices", prices);
    v.defaulted("priceWarnings", price_warnings);
  }
};

struct QifCategoryDef {
  static constexpr const char* kRecordName = "QifCategoryDef";
  std::string path;
  bool tax_relevant = false;
  std::optional<std::string> category_type;
  template <class V> void fields(V& v) {
    v.required("path", path);
    v.required("taxRelevant", tax_relevant);
    v.optional("categoryType", category_type, db::Trail::kMayOmit);
  }
};

}  // namespace quillora::services::file_import
