// The TXF (version 042) document of realized gains: a header naming the
// program and the day it was written, then one capital-gain record per sale,
// short-term (N321) or long-term (N323), cost basis before proceeds. Lines end
// with CR LF; the text stays UTF-8. Values are written as the QIF export
// writes them (qif_export.h), symbols cleaned of control characters.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora::services::export_file {

// What a TXF record says of one realized sale, in the investment report's terms.
struct TxfGain {
  std::string symbol;
  std::string sell_date;                    // "%Y-%m-%d"
  double shares = 0;
  double proceeds = 0;
  double cost_basis = 0;
  bool long_term = false;
  std::optional<std::string> acquired_date;  // absent for lots bought on several days
};

// The header and one record per gain, in the given order. `today` is the
// local date as "%Y-%m-%d".
std::string write_txf_document(std::span<const TxfGain> gains, std::string_view today);

}  // namespace quillora::services::export_file
