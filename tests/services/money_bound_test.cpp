// Every reader of outside numbers keeps to the money bound: a figure past it
// is an unreadable row, a refused file or a refused entry, never a stored
// amount (1e308 summed into a balance makes it infinite for good).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/money.h"
#include "services/import/csv_parser/csv_parser.h"
#include "services/import/file_import/import_writer.h"
#include "services/investing/investments/investments.h"
#include "services/import/ofx/parser.h"
#include "services/import/qif_parser/qif_parser.h"
#include "services/investing/quotes/quote_providers.h"
#include "services/bank/simplefin/simplefin.h"
#include "services/export/transfer_file/transfer_reader.h"
#include "support/ledger_fixture.h"

namespace quillora::services {
namespace {

using quillora::testing::TestLedger;

// Just below the largest double, about 1.8e308, so it parses as a finite number and only a range
// check can refuse it. Two of them added together already overflow to infinity.
const std::string kHuge = "1e308";
// The CSV reader turns down any cell with an exponent, so "1e308" would be refused there without
// reaching the bound. A 1 followed by 308 zeros is plain digits, and only its size can be the
// reason for a refusal.
const std::string kHugeDigits = "1" + std::string(308, '0');  // the same without an exponent

// Builds a small OFX 1.x bank statement around the two figures under test. The second transaction,
// a plain credit of 20, is fixed: it lets a caller tell one dropped entry from a refused file.
// Both arguments are pasted in as text, so the exponent reaches the parser unchanged.
std::string ofx_with(const std::string& amount, const std::string& balance) {
  return "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n"
         "<OFX>\r\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO<MESSAGE>OK</STATUS>"
         "<DTSERVER>20240120</SONRS></SIGNONMSGSRSV1>\r\n"
         "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>\r\n"
         "<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>1234<ACCTTYPE>CHECKING</BANKACCTFROM>\r\n"
         "<BANKTRANLIST><DTSTART>20240101<DTEND>20240131\r\n"
         "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240115<TRNAMT>" +
         amount +
         "<FITID>A1</STMTTRN>\r\n"
         "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240116<TRNAMT>20<FITID>A2</STMTTRN>\r\n"
         "</BANKTRANLIST><LEDGERBAL><BALAMT>" +
         balance + "<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
}

// What became of the huge figure on one route; "" when it was kept out.
using Route = std::function<std::string()>;

// The route is only the label printed on failure. A kept_out that is not empty also says what went
// wrong, either that the figure was kept or which unexpected error came back.
struct Case {
  std::string route;
  Route kept_out;
};

// One table holds parsers, importers and the direct investment write. Building it runs nothing:
// the lambdas hold the ledger and account ids by reference and are called in the loop at the end,
// so those locals must be declared before the table.
TEST(MoneyBound, AFigurePastTheBoundIsKeptOutOnEveryRoute) {
  TestLedger ledger;
  const int64_t checking = ledger.add_account("Checking");
  const int64_t broker = ledger.add_account("Broker", "investment");

  // Imports a single row into Checking and passes only if the import as a whole succeeds, stores
  // nothing and reports exactly this one error. An extra message fails too, since the whole vector
  // is compared. The row is taken by value because the date is filled in here for all callers.
  auto import_row = [&](file_import::ParsedQifTransaction row) -> std::string {
    file_import::ImportQifOptions opts;
    opts.target_account_id = checking;
    row.date = "2024-01-15";
    opts.transactions.push_back(row);
    auto done = file_import::import_qif(ledger.db(), opts);
    if (!done.ok()) return done.error().display();
    if (done->imported != 0) return "imported";
    if (done->errors != std::vector<std::string>{"Row 1: amount out of range, skipped"}) return "errors differ";
    return "";
  };

  const std::vector<Case> cases = {
      {"csv amount",
       [&]() -> std::string {
         // The good second row must survive with its -5, so refusing the whole file does not pass.
         // The size is tested first, which keeps the index 0 behind it valid.
         auto r = csv_parser::parse_csv("Date,Amount,Payee\n2024-01-15," + kHugeDigits + ",A\n2024-01-16,-5,B\n");
         if (!r.ok()) return r.error().display();
         return r->transactions.size() == 1 && *r->transactions[0].amount == -5 ? "" : "kept";
       }},
      {"csv amount parse", [&]() -> std::string { return csv_parser::parse_csv_amount(kHugeDigits).ok() ? "kept" : ""; }},
      {"qif amount",
       [&]() -> std::string {
         // The record itself is still expected, as at(0) needs it; only its amount must come back
         // empty.
         auto r = qif_parser::parse_qif("!Type:Bank\nD01/15/2024\nT" + kHuge + "\nPA\n^\n");
         if (!r.ok()) return r.error().display();
         return r->accounts.at(0).transactions.at(0).amount ? "kept" : "";
       }},
      {"qif quantity and price",
       [&]() -> std::string {
         // The total of 10 is in range, so the quantity and the price are the only figures to
         // refuse. One is written with an exponent and the other in plain digits, and either one
         // surviving fails the case.
         auto r = qif_parser::parse_qif("!Type:Invst\nD01/15/2024\nNBuy\nYABC\nQ" + kHuge + "\nI" + kHugeDigits +
                                        "\nT10\n^\n");
         if (!r.ok()) return r.error().display();
         const auto& t = r->accounts.at(0).transactions.at(0);
         return t.extras().quantity || t.extras().price ? "kept" : "";
       }},
      {"qif split", [&]() -> std::string { return qif_parser::parse_qif_number("-" + kHugeDigits).value ? "kept" : ""; }},
      {"qif price list",
       [&]() -> std::string {
         // The valid bank record before the list shows that an out-of-range price costs only its
         // own entry. It has to leave one warning rather than vanish silently.
         auto r = qif_parser::parse_qif("!Type:Bank\nD01/15/2024\nT5\n^\n!Type:Prices\n\"ABC\"," + kHuge +
                                        ",\" 1/15'24\"\n^\n");
         if (!r.ok()) return r.error().display();
         return r->prices.empty() && r->price_warnings.size() == 1 ? "" : "kept";
       }},
      {"ofx amount and balance",
       [&]() -> std::string {
         // The same size is tried as a transaction, with a minus sign, and as the ledger balance.
         // The entry is counted as dropped, the credit of 20 stays, and the balance is left empty
         // instead of failing the file.
         auto r = ofx::parse_ofx(ofx_with("-" + kHuge, kHuge));
         if (!r.ok()) return r.error().display();
         return r->transactions.size() == 1 && r->dropped_transactions == 1 && !r->ledger_balance ? "" : "kept";
       }},
      {"transfer file",
       [&]() -> std::string {
         // Here one bad figure refuses the whole file, unlike the bank formats above. Column 95 is
         // the last character of 1e308 in this one-line text, so any change to the JSON before it
         // moves the expected column.
         auto r = transfer_file::decode_transfer_file(
             R"({"format":"quillora-transfer","version":1,"budgets":[{"categoryId":1,"month":"m","amount":)" + kHuge +
             "}]}");
         const std::string expected =
             "Parse error: Not a valid Quillora transfer file: amount out of range at line 1 column 95";
         return r.ok() ? "kept" : r.error().display() == expected ? "" : r.error().display();
       }},
      {"simplefin", [&]() -> std::string { return simplefin::parse_simplefin_number("-" + kHuge) ? "kept" : ""; }},
      {"alpha vantage",
       [&]() -> std::string {
         // This provider sends the price as a JSON string, so the text is converted separately and
         // the error can quote it as it came.
         auto r = quotes::parse_alpha_vantage_quote(R"({"Global Quote":{"01. symbol":"ABC","05. price":")" + kHuge +
                                                    R"("}})");
         return r.ok() ? "kept" : r.error().display() == "Parse error: Alpha Vantage returned a price out of range: 1e308"
                                     ? ""
                                     : r.error().display();
       }},
      {"eodhd",
       [&]() -> std::string {
         // The close is a bare JSON number here, so the figure is already a double when it is
         // checked.
         auto r = quotes::parse_eodhd_bars(R"([{"date":"2024-01-15","close":)" + kHuge + "}]");
         return r.ok() ? "kept" : r.error().display() == "Parse error: EODHD bar's close is out of range"
                                     ? ""
                                     : r.error().display();
       }},
      {"import_qif amount",
       [&]() -> std::string {
         file_import::ParsedQifTransaction row;
         // The struct is filled directly, past every parser, so the writer has to hold the bound
         // on its own.
         row.amount = 1e308;
         return import_row(row);
       }},
      {"import_qif split",
       [&]() -> std::string {
         file_import::ParsedQifTransaction row;
         row.amount = -5;
         // The row's own -5 is fine and only its split is too large. The row must still be skipped
         // whole, with the same message as for a bad amount.
         row.splits.push_back({std::string("Food"), std::nullopt, -1e308});
         return import_row(row);
       }},
      {"import_qif quantity times price",
       [&]() -> std::string {
         file_import::ParsedQifTransaction row;
         row.amount = -5;
         // Each factor is below the 9e13 that the CSV test accepts, but their product is 1e20.
         // Checking the fields one by one would let this row through.
         row.edit_extras().quantity = 1e10;
         row.edit_extras().price = 1e10;
         return import_row(row);
       }},
      {"record_investment_transaction",
       [&]() -> std::string {
         investments::NewInvestmentTransaction in;
         in.account_id = broker;
         in.date = "2024-01-15";
         in.txn_type = "buy";
         in.symbol = "ABC";
         // Again both factors are in range and the product, 1e26, is not. This route answers with
         // a validation error instead of a skipped row.
         in.shares = 1e13;
         in.price = 1e13;
         auto r = investments::record_investment_transaction(ledger.db(), in);
         return r.ok() ? "kept"
                       : r.error().display() == "Validation error: Shares times price is out of range"
                             ? ""
                             : r.error().display();
       }},
  };
  // EXPECT rather than ASSERT, so one leaking route does not hide the ones after it.
  for (const Case& c : cases) EXPECT_EQ(c.kept_out(), "") << c.route;
  // The cases share one ledger, so these counts come after the loop and cover every route that
  // writes to it.
  EXPECT_EQ(ledger.query_int("SELECT count(*) FROM transactions"), 0);
  EXPECT_EQ(ledger.query_int("SELECT count(*) FROM investment_transactions"), 0);
}

// Pins two rules of the amount reader: an exponent makes a cell unreadable even when its value is
// small, and the bound itself still counts as in range.
TEST(MoneyBound, CsvCellsWithAnExponentAreUnreadable) {
  // "12.50EUR" guards the exponent check against taking the E of a currency code for one. The last
  // two cells sit on either side of the limit: 9e13 is read, one more is not.
  const std::vector<std::pair<std::string, std::optional<double>>> cells = {
      {"1.5E+06", std::nullopt}, {"2e5", std::nullopt},     {"-3E-2", std::nullopt},
      {"12.50 EUR", 12.5},       {"12.50EUR", 12.5},        {"$1,234.50", 1234.5},
      {"90000000000000", 9e13},  {"90000000000001", std::nullopt},
  };
  for (const auto& [cell, expected] : cells) {
    auto r = csv_parser::parse_csv_amount(cell);
    if (!expected) {
      EXPECT_FALSE(r.ok()) << cell;
      continue;
    }
    ASSERT_TRUE(r.ok()) << cell << ": " << r.error().display();
    EXPECT_EQ(*r, *expected) << cell;
  }
  // In a file such a row is one of the rows that could not be read.
  auto parsed = csv_parser::parse_csv("Date,Amount,Payee\n2024-01-15,1.5E+06,A\n2024-01-16,-5,B\n");
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->transactions.size(), 1u);
  bool told = false;
  // A match at position 0 means the notice starts with these words. Other notices may stand beside
  // it, so the whole list is searched.
  for (const std::string& n : parsed->notices) told = told || n.find("1 row could not be read") == 0;
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace quillora::services
