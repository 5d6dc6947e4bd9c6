/*
 * Builds the whole TXF text in one string: a header of four lines, then ten lines for each gain in
 * the order given, with the closing "^" ending both kinds of block.
 */
#include "services/export/export_file/txf_export.h"

#include "services/export/export_file/qif_export.h"

namespace quillora::services::export_file {
namespace {

void line(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

}  // namespace

std::string write_txf_document(std::span<const TxfGain> gains, std::string_view today) {
  std::string out;
  out.reserve(64 + gains.size() * 96);
  line(out, "V042");
  line(out, "AQuillora");
  line(out, "D" + format_us_date(today));
  line(out, "^");
  for (const TxfGain& g : gains) {
    line(out, "TD");
    line(out, g.long_term ? "N323" : "N321");
    line(out, "C1");
    line(out, "L1");
    line(out, "P" + format_quantity(g.shares) + " " + clean_text(g.symbol));
    // A gain without an acquired date writes VARIOUS in its place, so the sell date stays the
    // second D line of the record.
    line(out, g.acquired_date ? "D" + format_us_date(clean_text(*g.acquired_date)) : std::string("DVARIOUS"));
    line(out, "D" + format_us_date(clean_text(g.sell_date)));
    line(out, "$" + format_money(g.cost_basis));
    line(out, "$" + format_money(g.proceeds));
    line(out, "^");
  }
  return out;
}

}  // namespace quillora::services::export_file
