// Records of the QIF import: the parsed file as the page sends it back and the
// options of an import.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

// What few rows carry: a transfer's target, a trade's fields and a downloaded
// line's FITID.
struct ParsedRowExtras {
  std::optional<std::string> transfer_target;
  std::optional<std::string> action;
  std::optional<std::string> security;
  std::optional<std::string> security_name;
  std::optional<double> quantity;
  std::optional<double> price;
  std::optional<double> commission;
  // An OFX row's FITID; none for QIF and CSV rows. The import keeps it beside
  // the row it writes and tells overlapping statements' rows apart by it.
  std::optional<std::string> fitid;
};

// One row of a statement file. The fields most rows leave empty live apart,
// on the heap and only when set: a plain bank row stays under 300 bytes, so
// a file's rows take half the memory they would, and a parse of 100,000 rows
// asks malloc for a block small enough (under 32 MiB) for it to keep and hand
// to the next parse instead of fresh pages from the system.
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
  std::vector<ParsedSplit> splits;

  ParsedQifTransaction() = default;
  ParsedQifTransaction(const ParsedQifTransaction& other);
  ParsedQifTransaction& operator=(const ParsedQifTransaction& other);
  ParsedQifTransaction(ParsedQifTransaction&&) noexcept = default;
  ParsedQifTransaction& operator=(ParsedQifTransaction&&) noexcept = default;
  ~ParsedQifTransaction() = default;

  // The row's extras; every field none when the row has none.
  const ParsedRowExtras& extras() const;
  // The row's extras to set, made on first use.
  ParsedRowExtras& edit_extras();

  // Decoding fills the extras in place, so it makes them; reading (see
  // db::describe) takes the const form and leaves a row without them as it is.
  template <class V> void fields(V& v) { visit(*this, edit_extras(), v); }
  template <class V> void fields(V& v) const {
    visit(const_cast<ParsedQifTransaction&>(*this), const_cast<ParsedRowExtras&>(extras()), v);
  }

 private:
  template <class Self, class V> static void visit(Self& t, ParsedRowExtras& x, V& v) {
    v.optional("date", t.date);
    v.optional("amount", t.amount);
    v.optional("payee", t.payee);
    v.optional("memo", t.memo);
    v.optional("category", t.category);
    v.optional("checkNumber", t.check_number);
    v.optional("cleared", t.cleared);
    v.required("isTransfer", t.is_transfer);
    v.optional("transferTarget", x.transfer_target);
    v.required("splits", t.splits);
    v.optional("action", x.action, db::Trail::kMayOmit);
    v.optional("security", x.security, db::Trail::kMayOmit);
    v.optional("securityName", x.security_name, db::Trail::kMayOmit);
    v.optional("quantity", x.quantity, db::Trail::kMayOmit);
    v.optional("price", x.price, db::Trail::kMayOmit);
    v.optional("commission", x.commission, db::Trail::kMayOmit);
    v.optional("fitid", x.fitid, db::Trail::kMayOmit);
  }

  std::unique_ptr<ParsedRowExtras> extras_;  // none: every extra none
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
