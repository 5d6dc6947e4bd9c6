// Records of the QIF and TXF exports.
#pragma once

#include <cstdint>

namespace quillora::services::export_file {

// The visitor pairs each count with its outside name, which need not match the member's. Holdings
// and cash balances written as records count as investment transactions beside the trades, while
// register rows of investment accounts count as transactions.
struct QifExportSummary {
  static constexpr const char* kRecordName = "QifExportSummary";
  std::int64_t accounts = 0;
  std::int64_t transactions = 0;
  std::int64_t investment_transactions = 0;
  std::int64_t categories = 0;
  template <class V> void fields(V& v) {
    v.required("accounts", accounts);
    v.required("transactions", transactions);
    v.required("investmentTransactions", investment_transactions);
    v.required("categories", categories);
  }
};

struct TxfExportSummary {
  static constexpr const char* kRecordName = "TxfExportSummary";
  std::int64_t records = 0;
  template <class V> void fields(V& v) {
    v.required("records", records);
  }
};

}  // namespace quillora::services::export_file
