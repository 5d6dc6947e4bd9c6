/*
 * Writes the whole ledger as one QIF document, handing it to a sink in encoded parts. Everything
 * but the registers is loaded first; then categories, securities, accounts and prices are written
 * in that order, with register rows streamed from the database. Lines appends UTF-8 text to the
 * string Chunks owns, and Chunks encodes and sends it once it is big enough and a record is
 * complete. A last flush sends what remains, so a new section has to be written before it. The
 * value formatters below turn stored numbers and dates into the text that Lines appends.
 */
#include "services/export/export_file/qif_export.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <date/date.h>

#include "db/connection.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::export_file {
namespace {

constexpr std::string_view kEol = "\r\n";

// A value that is not finite prints as 0, with a note in the log.
double finite_or_zero(double value) {
  if (std::isfinite(value)) return value;
  logging::warn(kLogTarget, "Exported a value that is not a finite number as 0");
  return 0;
}

std::string fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so with a sign, a point and 8 decimals it
  // still fits.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string trimmed_fixed(double value, int decimals) {
  std::string out = trim_decimal_zeros(fixed(finite_or_zero(value), decimals));
  // A tiny negative such as -0.0000001 prints as "-0.000000" at 6 decimals and is trimmed to "-0".
  if (out == "-0") out = "0";
  return out;
}

// A type not named here, checking and savings accounts included, falls through to Bank.
const char* qif_account_type(std::string_view type) {
  if (type == "credit_card") return "CCard";
  if (type == "investment") return "Invst";
  if (type == "loan") return "Oth L";
  return "Bank";
}

const char* qif_action(std::string_view type) {
  if (type == "sell") return "Sell";
  if (type == "div") return "Div";
  if (type == "reinvest") return "ReinvDiv";
  if (type == "split") return "StkSplit";
  return "Buy";
}

// Only an empty text counts as missing; one made of spaces is still present.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The day before a holding's price date: a holding without history is shown as
// bought before it was priced.
std::string position_date(const ExportPosition& p) {
  // Without a price date the day of the last update is used as it is, not moved back. Going
  // through sys_days carries the step over month ends: 2024-03-01 gives 2024-02-29.
  if (!p.price_date) return p.updated_date;
  auto ymd = platform::parse_ymd(*p.price_date);
  if (!ymd) return *p.price_date;
  return platform::format_ymd(date::year_month_day(date::sys_days(*ymd) - date::days(1)));
}

// Appends lines to one growing buffer.
class Lines {
 public:
  // Keeps a reference, so the string has to outlive this object; others may append to the same
  // string between calls.
  explicit Lines(std::string& out) : out_(out) {}
  void line(std::string_view text) {
    out_ += text;
    out_ += kEol;
  }
  // Copies the value without cleaning it, so free text such as names and memos belongs in text or
  // bracketed.
  void line(char code, std::string_view value) {
    out_ += code;
    out_ += value;
    out_ += kEol;
  }
  // A code and a stored text, cleaned of control characters.
  void text(std::string_view code, std::string_view value) {
    out_ += code;
    append_clean(value);
    out_ += kEol;
  }
  // Square brackets mark the name as an account, which is how QIF tells a transfer from a
  // category.
  void bracketed(char code, std::string_view name) {
    out_ += code;
    out_ += '[';
    append_clean(name);
    out_ += ']';
    out_ += kEol;
  }
  void date(std::string_view stored) { line('D', format_us_date(stored)); }
  // Any other status writes nothing, which QIF reads as uncleared.
  void cleared(std::string_view status) {
    if (status == "cleared") line("C*");
    if (status == "reconciled") line("CX");
  }
  void end() { line("^"); }
  void append_clean(std::string_view value) {
    for (const char c : value) {
      // Where char is signed, a UTF-8 byte of 0x80 and up would be negative and pass the test
      // below 0x20; the cast keeps it intact.
      const auto b = static_cast<unsigned char>(c);
      out_ += (b < 0x20 || b == 0x7F) ? ' ' : c;
    }
  }

 private:
  std::string& out_;
};

// The document's buffer, handed on encoded as Windows-1252 whenever it holds
// about 1 MiB at the end of a record (so no character is ever cut in two).
class Chunks {
 public:
  // The extra 64 KiB lets the record that crosses the limit usually finish without the buffer
  // growing. The sink is held by reference and has to outlive this object.
  explicit Chunks(const QifSink& sink) : sink_(sink) { out_.reserve(kChunk + 64 * 1024); }
  std::string& buffer() { return out_; }
  // Call it only after the closing "^" of a record. Below the limit it does nothing, so calling it
  // after each record is cheap.
  Result<void> record_done() {
    if (out_.size() < kChunk) return {};
    return flush();
  }
  // Clearing leaves the string object in place, so references taken through buffer() stay valid.
  // The sink can be given an empty part if the last record has just been sent and no prices
  // follow.
  Result<void> flush() {
    encoded_.clear();
    append_windows_1252(encoded_, out_);
    QTRY(sink_(encoded_));
    out_.clear();
    return {};
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  const QifSink& sink_;
  std::string out_;
  std::string encoded_;  // kept, so each chunk reuses the room the first one took
};

void write_categories(Lines& w, const QifExportData& data) {
  w.line("!Type:Cat");
  for (const ExportCategory& c : data.categories) {
    w.text("N", c.full_path);
    // Whatever is not "income" is written as an expense.
    w.line(c.category_type == "income" ? "I" : "E");
    if (c.tax_relevant) w.line("T");
    w.end();
  }
}

void write_securities(Lines& w, const QifExportData& data) {
  if (data.securities.empty()) return;
  w.line("!Type:Security");
  for (const std::string& symbol : data.securities) {
    // The symbol serves as name and symbol alike, so the Y line of a trade, which carries the
    // symbol, matches a name in this list.
    w.text("N", symbol);
    w.text("S", symbol);
    w.line("TStock");
    w.end();
  }
}

// Null stands for "no entry"; the pointer refers into the map and lives no longer than it.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, std::int64_t id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

Result<void> write_investment_account(Lines& w, Chunks& chunks, db::Connection& conn, const QifExportData& data,
                                      std::int64_t id, QifExportSummary& n) {
  // These holdings have no trades in the account, since the loading query leaves out those that
  // do; that is why they can stand beside the trades without counting shares twice.
  if (const auto* positions = lookup(data.positions, id)) {
    for (const ExportPosition& p : *positions) {
      w.date(position_date(p));
      w.line("NShrsIn");
      w.text("Y", p.symbol);
      w.line('Q', format_quantity(p.shares));
      if (p.cost_basis && *p.cost_basis > 0) w.line('T', format_money(*p.cost_basis));
      w.line("MPosition exported from Quillora");
      w.end();
      ++n.investment_transactions;
    }
  }
  if (const auto* cash = lookup(data.cash_balances, id)) {
    w.date(cash->date);
    w.line("NShrsIn");
    w.line("Y$CASH");
    // Cash is written as shares priced at 1, so quantity and total are the same: a balance of 250
    // gives Q250.00, I1 and T250.00.
    w.line('Q', format_money(cash->market_value));
    w.line("I1");
    w.line('T', format_money(cash->market_value));
    w.line("MCash balance exported from Quillora");
    w.end();
    ++n.investment_transactions;
  }
  if (const auto* trades = lookup(data.investment_transactions, id)) {
    for (const ExportInvestmentTransaction& t : *trades) {
      w.date(t.date);
      w.line('N', qif_action(t.txn_type));
      w.text("Y", t.symbol);
      // NaN != 0, so a value that is not a number still gets its line.
      if (t.price != 0) w.line('I', format_price(t.price));
      if (t.txn_type == "split") {
        // QIF states a split as new shares for every ten old ones, so a stored 2, two for one,
        // becomes Q20. The line is written even for zero, unlike other quantities.
        w.line('Q', format_quantity(t.shares * 10));
      } else if (t.shares != 0) {
        w.line('Q', format_quantity(t.shares));
      }
      if (t.amount != 0) w.line('T', format_money(t.amount));
      if (t.fee != 0) w.line('O', format_money(t.fee));
      if (present(t.memo)) w.text("M", *t.memo);
      w.end();
      ++n.investment_transactions;
      QTRY(chunks.record_done());
    }
  }
  return each_export_transaction(conn, data, id, [&](const ExportTransaction& t) -> Result<void> {
    w.date(t.date);
    // Zero counts as a deposit. The direction lives in the action name here, so the amount below
    // loses its sign: -50 becomes NMiscExp with T50.00.
    const bool deposit = t.amount >= 0;
    if (t.transfer_other_name) {
      w.line(deposit ? "NXIn" : "NXOut");
    } else {
      w.line(deposit ? "NMiscInc" : "NMiscExp");
    }
    w.line('T', format_money(std::fabs(t.amount)));
    if (t.transfer_other_name) {
      w.bracketed('L', *t.transfer_other_name);
    } else if (t.category_path) {
      w.text("L", *t.category_path);
    }
    if (!platform::is_blank(t.payee)) w.text("P", t.payee);
    w.cleared(t.status);
    if (present(t.memo)) w.text("M", *t.memo);
    w.end();
    ++n.transactions;
    return chunks.record_done();
  });
}

Result<void> write_register(Lines& w, Chunks& chunks, db::Connection& conn, const QifExportData& data,
                            std::int64_t id, QifExportSummary& n) {
  return each_export_transaction(conn, data, id, [&](const ExportTransaction& t) -> Result<void> {
    w.date(t.date);
    // A register amount keeps its sign, which alone tells money in from money out.
    w.line('T', format_money(t.amount));
    if (t.check_number && !platform::is_blank(*t.check_number)) w.text("N", *t.check_number);
    w.text("P", t.payee);
    if (present(t.memo)) w.text("M", *t.memo);
    w.cleared(t.status);
    // A transfer wins over a category when a row has both, here and in the splits.
    if (t.transfer_other_name) {
      w.bracketed('L', *t.transfer_other_name);
    } else if (t.category_path) {
      w.text("L", *t.category_path);
    }
    // The flag decides: split rows are not looked up for a transaction that is not marked as
    // split.
    if (const auto* splits = t.has_splits ? lookup(data.splits, t.id) : nullptr) {
      for (const ExportSplit& s : *splits) {
        if (s.transfer_other_name) {
          w.bracketed('S', *s.transfer_other_name);
        } else if (s.category_path) {
          w.text("S", *s.category_path);
        } else {
          // An S line opens each split, so one with neither category nor transfer still needs a
          // bare S; without it, its memo and amount would attach to the split before.
          w.line("S");
        }
        if (present(s.memo)) w.text("E", *s.memo);
        w.line('$', format_money(s.amount));
      }
    }
    w.end();
    ++n.transactions;
    return chunks.record_done();
  });
}

// Price rows are quoted fields, such as "XYZ",12.5,"03/01/2024", not coded lines, so they go
// straight into the buffer. One "^" closes the whole list.
void write_prices(std::string& out, const QifExportData& data) {
  if (data.prices.empty()) return;
  Lines w(out);
  w.line("!Type:Prices");
  for (const ExportPrice& p : data.prices) {
    out += '"';
    // A quote inside the symbol would end the field early.
    for (const char c : p.symbol) {
      if (c != '"') w.append_clean(std::string_view(&c, 1));
    }
    out += "\",";
    out += format_price(p.price);
    out += ",\"";
    out += format_us_date(p.date);
    out += '"';
    out += kEol;
  }
  w.end();
}

}  // namespace

std::string encode_windows_1252(std::string_view utf8) {
  std::string out;
  // Enough room, since no character takes more bytes in Windows-1252 than in UTF-8.
  out.reserve(utf8.size());
  append_windows_1252(out, utf8);
  return out;
}

void append_windows_1252(std::string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    // ASCII stands as it is: copied a run at a time.
    std::size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    out.append(utf8.data() + i, run - i);
    i = run;
    if (i >= utf8.size()) break;
    const platform::DecodedScalar d = platform::decode_utf8_at(utf8, i);
    // Moves on before validity is checked, so a malformed byte costs one "?" and cannot stall the
    // loop.
    i += d.length;
    if (!d.valid) {
      out += '?';
    } else if (d.scalar < 0x100) {
      // "é" is C3 A9 in UTF-8 and U+00E9 as a character, so it goes out as the single byte E9. The
      // euro sign, U+20AC, takes the table branch below and becomes 0x80.
      out += static_cast<char>(d.scalar);
    } else if (auto byte = import_text::windows1252_byte(d.scalar)) {
      out += static_cast<char>(*byte);
    } else {
      out += '?';
    }
  }
}

std::string trim_decimal_zeros(std::string_view text) {
  // Without this test "100" would lose its zeros and become "1".
  if (text.find('.') == std::string_view::npos) return std::string(text);
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '0') --end;
  while (end > 0 && text[end - 1] == '.') --end;
  return std::string(text.substr(0, end));
}

std::string format_us_date(std::string_view text) {
  auto ymd = platform::parse_ymd(text);
  if (!ymd) return std::string(text);
  const auto month = static_cast<unsigned>(ymd->month());
  const auto day = static_cast<unsigned>(ymd->day());
  const int year = static_cast<int>(ymd->year());
  // The digit layout below has room for exactly four year digits; 12024 would turn its first one
  // into '0' + 12, which is "<".
  if (year < 0 || year > 9999) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", month, day, year);
    return buf;
  }
  // Every date of every row: digits laid by hand rather than through printf.
  const char out[10] = {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '/',
                        static_cast<char>('0' + day / 10),   static_cast<char>('0' + day % 10),   '/',
                        static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                        static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
  return std::string(out, sizeof out);
}

std::string format_money(double value) {
  value = finite_or_zero(value);
  const double scaled = value * 100.0;
  // Beyond whole cents in 64 bits the double has no cents to round.
  if (!(std::fabs(scaled) < 9.0e18)) return fixed(value, 2);
  // Halves go away from zero: 0.125 scales to 12.5, rounds to 13 and prints as "0.13". For -0.004
  // the result is plain 0, so the sign is gone before printing.
  const long long cents = std::llround(scaled);
  // Negated as unsigned, which is defined for any value; -12.5 gives -1250 cents and a magnitude
  // of 1250, printed as "-", "12", "." and "50".
  const unsigned long long magnitude = cents < 0 ? 0ull - static_cast<unsigned long long>(cents) : cents;
  char buf[32];
  char* p = buf;
  if (cents < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, magnitude / 100).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + magnitude % 100 / 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return std::string(buf, p);
}

std::string format_quantity(double value) { return trimmed_fixed(value, 6); }

std::string format_price(double value) { return trimmed_fixed(value, 8); }

std::string clean_text(std::string_view text) {
  std::string out;
  Lines(out).append_clean(text);
  return out;
}

Result<QifExportSummary> write_qif_export(db::Connection& conn, const QifSink& sink) {
  // One transaction spans the load and all register reads, so category paths, splits and rows
  // describe the same state of the ledger. It stays open while the sink is writing.
  return conn.transaction([&](db::Connection& c) -> Result<QifExportSummary> {
    const QifExportData data = QTRY(load_qif_export_data(c));
    QifExportSummary n;
    Chunks chunks(sink);
    std::string& doc = chunks.buffer();
    Lines w(doc);
    write_categories(w, data);
    // Counts the categories written, so transfer categories and those without a path are not in
    // it.
    n.categories = static_cast<std::int64_t>(data.categories.size());
    write_securities(w, data);
    for (const ExportAccount& account : data.accounts) {
      const char* type = qif_account_type(account.account_type);
      w.line("!Account");
      w.text("N", account.name);
      w.line('T', type);
      w.end();
      doc += "!Type:";
      // Finishes the line begun just above, giving for example "!Type:Bank"; nothing may be
      // appended in between.
      w.line(type);
      if (account.account_type == "investment") {
        QTRY(write_investment_account(w, chunks, c, data, account.id, n));
      } else {
        QTRY(write_register(w, chunks, c, data, account.id, n));
      }
    }
    n.accounts = static_cast<std::int64_t>(data.accounts.size());
    write_prices(doc, data);
    QTRY(chunks.flush());
    return n;
  });
}

}  // namespace quillora::services::export_file
