// The CSV and OFX previews through the command table, with and without a
// ledger: their whole answers, key order included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "services/import/file_import/file_preview.h"
#include "state/app_state.h"
#include "support/dispatch_fixture.h"
#include "test_paths.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Small statements written in the tests, and a corpus on disk, go through the previews, and the
// answers are compared as raw text where key order matters. bytes_of turns text into the number
// array the commands take, and args wraps it with a file name. OFX previews run with no ledger
// open, while CSV needs one to compare categories. The corpus test calls the OFX parser directly
// and checks its result object instead of JSON.
json bytes_of(std::string_view text) {
  json bytes = json::array();
  // Going through unsigned char keeps a byte such as 0xE9 at 233; where char is signed it would
  // otherwise be sent as -23.
  for (unsigned char c : text) bytes.push_back(c);
  return bytes;
}

// Sending the content as numbers lets it hold bytes that are not valid UTF-8. The file name is a
// JSON string, so it has to be valid UTF-8 or dump throws.
std::string args(std::string_view file_name, std::string_view text) {
  return json{{"fileName", file_name}, {"bytes", bytes_of(text)}}.dump();
}

// One file that sets off several rules at once. The amount -12,5 has a decimal comma, and 20120231
// is no real date, so that row is counted as unreadable. A-1 appears in two statements whose rows
// must end up in one account, and B-2 has no rows. The first status has code 0 and gives no
// notice, while the second has 2000 and does.
constexpr std::string_view kTwoAccountsOfx =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX>"
    "<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO<MESSAGE>OK</STATUS></SONRS></SIGNONMSGSRSV1>"
    "<BANKMSGSRSV1><STMTTRNRS><STATUS><CODE>2000<SEVERITY>ERROR<MESSAGE>Partly served</STATUS>"
    "<STMTRS><BANKACCTFROM><ACCTID>A-1</BANKACCTFROM><BANKTRANLIST>"
    "<STMTTRN><DTPOSTED>20240105<TRNAMT>-12,5<FITID>1<MEMO>Coffee</STMTTRN>"
    "<STMTTRN><DTPOSTED>20120231<TRNAMT>3<FITID>2</STMTTRN>"
    "</BANKTRANLIST></STMTRS></STMTTRNRS>"
    "<STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>B-2</BANKACCTFROM></STMTRS></STMTTRNRS>"
    "<STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>A-1</BANKACCTFROM><BANKTRANLIST>"
    "<STMTTRN><DTPOSTED>20240101<TRNAMT>20<FITID>3<NAME>Pay<CHECKNUM>7</STMTTRN>"
    "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1>"
    "<INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVPOSLIST></INVPOSLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>"
    "</OFX>";

// Compared as text, so key order, explicit nulls and number spelling (20, not 20.0) are all part
// of the expectation. A-1 holds the rows of both its statements in file order, giving a range from
// 2024-01-01 to 2024-01-05, 12.5 out and 20 in. B-2 is left out because other statements have
// rows. The first row has no NAME, so its memo also serves as payee.
constexpr std::string_view kTwoAccountsPreview = R"({"fileName":"st \"1\"\\a.ofx","accounts":[)"
    R"({"qifName":"A-1","qifType":"Bank","transactionCount":2,"earliestDate":"2024-01-01","latestDate":"2024-01-05",)"
    R"("totalOutflow":12.5,"totalInflow":20,"transactions":[)"
    R"({"date":"2024-01-05","amount":-12.5,"payee":"Coffee","memo":"Coffee","category":null,"checkNumber":null,)"
    R"("cleared":"cleared","isTransfer":false,"transferTarget":null,"splits":[],"action":null,"security":null,)"
    R"("securityName":null,"quantity":null,"price":null,"commission":null,"fitid":"1"},)"
    R"({"date":"2024-01-01","amount":20,"payee":"Pay","memo":null,"category":null,"checkNumber":"7",)"
    R"("cleared":"cleared","isTransfer":false,"transferTarget":null,"splits":[],"action":null,"security":null,)"
    R"("securityName":null,"quantity":null,"price":null,"commission":null,"fitid":"3"}]}],)"
    R"("unmappedCategories":[],"prices":[],"priceWarnings":[],"taxRelevantCategories":[],"newCategories":[],)"
    R"("existingCategoryCount":0,"notices":[)"
    R"("The bank reported an error in this file (code 2000: Partly served), so it may hold no transactions.",)"
    R"("This file holds an investment statement, which Quillora does not read from OFX files, so its trades and )"
    R"(positions were skipped. Export that account as QIF to import them.",)"
    R"("1 transaction in this file could not be read (each needs a posting date, an amount and an FITID) and was )"
    R"(skipped (not imported)."]})";

TEST(ImportFileCommandsClosedLedger, OfxPreviewsWithoutALedgerAndCsvParsesFirst) {
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  auto ofx = commands.call("parse_ofx_file_bytes", args("st \"1\"\\a.ofx", kTwoAccountsOfx));
  ASSERT_TRUE(ofx.ok) << ofx.json;
  EXPECT_EQ(ofx.json, kTwoAccountsPreview);

  // The first CSV is readable and fails on the closed ledger, while the empty and header-only ones
  // report a parse error with the same closed ledger, which shows that parsing comes first. The
  // OFC text has no <OFX> tag either, but must get its own message instead of the general one.
  static const struct {
    const char* name;
    std::string_view text;
    const char* error;
  } cases[] = {
      {"parse_csv_bytes", "Date,Amount\n2024-01-01,1\n", "Not initialized: Database not open"},
      {"parse_csv_bytes", "", "Parse error: CSV file is empty"},
      {"parse_csv_bytes", "Date,Amount\n", "Parse error: No valid transactions found in CSV"},
      {"parse_ofx_file_bytes", "", "Parse error: OFX: expected <OFX> not found"},
      {"parse_ofx_file_bytes", "<OFX><", "Parse error: OFX: unterminated tag"},
      {"parse_ofx_file_bytes", "OFCHEADER:100\n<OFC>",
       "Parse error: This looks like a Microsoft Money OFC file, which Quillora cannot read. Export from Money as QIF "
       "instead."},
  };
  // The loop uses EXPECT, so a failing case does not hide the ones after it; the streamed name and
  // text tell which one it was.
  for (const auto& c : cases) {
    EXPECT_EQ(commands.call(c.name, args("f", c.text)).error(), c.error) << c.name << " " << c.text;
  }
}

// An OFX answer has an account even when no rows were found, with zero totals and null dates. The
// name is null if no statement gave one, as in the sign-on response, or the id of the empty
// statement, as with "9" below.
TEST(ImportFileCommandsClosedLedger, OfxWithoutRowsGivesOneEmptyAccount) {
  state::AppState closed;
  testing::CommandCaller commands(&closed);
  json none = commands.ok("parse_ofx_file_bytes", args("x.qfx", "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>15500"
                                                                   "</STATUS></SONRS></SIGNONMSGSRSV1></OFX>"));
  EXPECT_EQ(none["accounts"], json::parse(R"([{"qifName":null,"qifType":"Bank","transactionCount":0,)"
                                          R"("earliestDate":null,"latestDate":null,"totalOutflow":0,"totalInflow":0,)"
                                          R"("transactions":[]}])"));
  // This status has a code but no message, so the notice shows the code alone, without the colon
  // and text seen for code 2000.
  EXPECT_EQ(none["notices"], json::array({"The bank reported an error in this file (code 15500), so it may hold no "
                                          "transactions."}));
  // The key is absent, not null: the shape of an amount column belongs to the CSV preview.
  EXPECT_FALSE(none.contains("amountColumnShape"));
  json empty = commands.ok("parse_ofx_file_bytes", args("x.ofx", "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS>"
                                                                 "<CCACCTFROM><ACCTID>9</CCACCTFROM></CCSTMTRS>"));
  EXPECT_EQ(empty["accounts"].size(), 1u);
  EXPECT_EQ(empty["accounts"][0]["qifName"], "9");
  const std::string cut_short =
      "This file looks truncated: it ends in the middle of a statement, so the transactions after the cut are "
      "missing. Download or export the file again to import them all.";
  // The account block is closed but the tags around the statement are not, and that alone is
  // enough for the truncation notice, even with no rows begun.
  EXPECT_EQ(empty["notices"], json::array({cut_short}));

  // Cut inside its second row: the first is offered, the second counted, and the file called truncated.
  json cut = commands.ok("parse_ofx_file_bytes",
                         args("cut.ofx", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>"
                                         "<STMTTRN><DTPOSTED>20240101<TRNAMT>-5<FITID>F1</STMTTRN>"
                                         "<STMTTRN><DTPOSTED>20240102<TRNAMT>-12"));
  // The second row breaks off after "-12", which might be the start of a longer amount. It has no
  // FITID yet, so it is counted as unreadable and not offered with a doubtful value.
  EXPECT_EQ(cut["accounts"][0]["transactionCount"], 1);
  EXPECT_EQ(cut["accounts"][0]["transactions"][0]["fitid"], "F1");
  // Both notices are due here, and their order is fixed: the skipped row first, then the
  // truncation.
  EXPECT_EQ(cut["notices"], json::array({"1 transaction in this file could not be read (each needs a posting date, an "
                                         "amount and an FITID) and was skipped (not imported).",
                                         cut_short}));
}

class ImportFileCommandsTest : public testing::DispatchTest {};

// Category names are compared with their case, by full path, and against active categories only. A
// mismatch in one of these is enough to list the name as unmapped, and the rows below try them one
// by one.
TEST_F(ImportFileCommandsTest, CsvPreviewComparesActiveFullPaths) {
  int64_t food = add_category("Food");
  add_category("Groceries", food);
  int64_t house = add_category("Casa");
  int64_t utilities = add_category("Utilities", house);
  // Water sits three levels deep, so "Casa:Utilities:Water" is known while "Utilities:Water", the
  // same path without its root, is not.
  add_category("Water", utilities);
  add_category("Old");
  exec("UPDATE categories SET is_active = 0 WHERE name = 'Old'");
  const std::string csv =
      "Date,Amount,Payee,Category\r\n"
      "2024-01-02,-12.50,Shop,Food\r\n"
      "2024-01-01,20,Boss,Food:Groceries\r\n"
      "2024-01-03,0,X,food\r\n"
      "2024-01-04,1,X,Casa:Utilities:Water\r\n"
      "2024-01-05,1,X,Utilities:Water\r\n"
      "2024-01-06,1,X,Old\r\n"
      "2024-01-07,1,X,food\r\n"
      "2024-01-08,1,X,\r\n";
  auto answer = call("parse_csv_bytes", args("bank.csv", csv));
  ASSERT_TRUE(answer.ok) << answer.json;
  json preview = json::parse(answer.json);
  // json sorts its keys, so the order in which the command wrote them can be checked only on an
  // ordered_json parsed from the same text.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(answer.json);
  // Names are listed in the order they first appear: food is in two rows but listed once, Old
  // exists but is inactive, and the blank category of the last row is not listed.
  EXPECT_EQ(preview["unmappedCategories"], json::array({"food", "Utilities:Water", "Old"}));
  std::vector<std::string> keys;
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"fileName", "accounts", "unmappedCategories", "prices", "priceWarnings",
                                            "taxRelevantCategories", "newCategories", "existingCategoryCount",
                                            "notices", "amountColumnShape"}));
  // Seven of the eight amounts are zero or more, which makes the majority non-negative.
  EXPECT_EQ(preview["amountColumnShape"], json::parse(R"({"signsAsWritten":true,"majorityNonNegative":true})"));
  EXPECT_EQ(preview["notices"], json::array());
  const json& account = preview["accounts"][0];
  EXPECT_EQ(account["qifName"], nullptr);
  EXPECT_EQ(account["qifType"], "Bank");
  // The row with amount 0 counts as a transaction although it adds nothing to either total.
  EXPECT_EQ(account["transactionCount"], 8);
  EXPECT_EQ(account["earliestDate"], "2024-01-01");
  EXPECT_EQ(account["latestDate"], "2024-01-08");
  EXPECT_EQ(account["totalOutflow"], 12.5);
  // The inflow is 20 plus the five rows of 1; the -12.50 row goes to the outflow as a positive
  // 12.5.
  EXPECT_EQ(account["totalInflow"], 25);
  // Rows keep the order of the file: the first is dated 2024-01-02 although the earliest date is a
  // day before.
  EXPECT_EQ(ordered["accounts"][0]["transactions"][0].dump(),
            R"({"date":"2024-01-02","amount":-12.5,"payee":"Shop","memo":null,"category":"Food","checkNumber":null,)"
            R"("cleared":"cleared","isTransfer":false,"transferTarget":null,"splits":[],"action":null,)"
            R"("security":null,"securityName":null,"quantity":null,"price":null,"commission":null,"fitid":null})");
}

// A lone 0xE9 followed by a space is not valid UTF-8, so the text is read as Windows-1252: 0xE9
// becomes é, 0x80 the euro sign and 0x99 the trademark sign. 0x81 has no character there and comes
// out as U+0081, bytes C2 81, so no byte is dropped and the read does not fail.
TEST_F(ImportFileCommandsTest, BytesThatAreNotUtf8ReadAsWindows1252) {
  json csv = ok("parse_csv_bytes", args("w.csv", "Date,Amount,Payee\n2024-01-01,1,Caf\xE9 \x80\x99\x81\n"));
  EXPECT_EQ(csv["accounts"][0]["transactions"][0]["payee"], std::string("Caf\xC3\xA9 \xE2\x82\xAC\xE2\x84\xA2\xC2\x81"));
  json ofx = ok("parse_ofx_file_bytes",
                args("w.ofx", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20240101"
                              "<TRNAMT>1<FITID>1<NAME>Caf\xE9\x99</STMTTRN>"));
  // OFX follows the same rule. In UTF-8 0xE9 would need two continuation bytes, and here there is
  // one before the '<'.
  EXPECT_EQ(ofx["accounts"][0]["transactions"][0]["payee"], std::string("Caf\xC3\xA9\xE2\x84\xA2"));
}

// Binary mode keeps line endings and other bytes as they are on disk. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every OFX file of the corpus previews: statements with rows give their
// accounts; investment, profile, account-list and error responses give one
// empty account and say why.
TEST(OfxFilePreview, PreviewsEveryOfxFileOfTheCorpus) {
  const std::string investment =
      "This file holds an investment statement, which Quillora does not read from OFX files, so its trades and "
      "positions were skipped. Export that account as QIF to import them.";
  struct Expect {
    std::vector<std::pair<std::string, int>> accounts;  // qifName ("null" when absent), rows
    std::vector<std::string> notices;
  };
  // Holds the files that depart from the general rule of one account and no notices. Keys are
  // paths relative to the corpus root with forward slashes, so a file that is moved or renamed
  // needs its key changed too, or it is checked against the general rule. The accounts are
  // compared in order.
  const std::map<std::string, Expect> special = {
      {"ofx-data-extractor/example.ofx", {{{"1459950-11", 18}, {"123412341234", 2}}, {}}},
      {"ofx-data-extractor/example5.ofx", {{{"123412341234", 0}}, {}}},
      {"ofx-js/example2.ofx",
       {{{"*****", 0}},
        {"29 transactions in this file could not be read (each needs a posting date, an amount and an FITID) and "
         "were skipped (not imported)."}}},
      {"ofxparse/error_message.ofx",
       {{{"null", 0}},
        {"The bank reported an error in this file (code 2000: General Server Error), so it may hold no "
         "transactions."}}},
      {"ofxparse/signon_fail.ofx",
       {{{"null", 0}},
        {"The bank reported an error in this file (code 15500: Your request could not be processed because you "
         "supplied an invalid identification code or your password was incorrect), so it may hold no transactions."}}},
      {"ofxparse/fail_nice/date_missing.ofx",
       {{{"192639749", 0}},
        {"3 transactions in this file could not be read (each needs a posting date, an amount and an FITID) and were "
         "skipped (not imported)."}}},
      {"ofxparse/fail_nice/decimal_error.ofx",
       {{{"192639749", 0}},
        {"1 transaction in this file could not be read (each needs a posting date, an amount and an FITID) and was "
         "skipped (not imported)."}}},
      {"ofxparse/fidelity.ofx", {{{"null", 0}}, {investment}}},
      {"ofxparse/investment_401k.ofx", {{{"null", 0}}, {investment}}},
      {"ofxparse/tiaacref.ofx", {{{"null", 0}}, {investment}}},
      {"ofxparse/vanguard.ofx", {{{"null", 0}}, {investment}}},
      {"php-ofxparser/ofxdata-google.ofx", {{{"null", 0}}, {investment}}},
      {"php-ofxparser/ofxdata-investments-oneline-xml.ofx", {{{"null", 0}}, {investment}}},
      {"php-ofxparser/ofx-multiple-accounts-xml.ofx", {{{"546582659855", 2}, {"21252344525548", 1}}, {}}},
      {"php-ofxparser/ofxdata-bb-two-stmtrs.ofx", {{{"655000-2", 36}}, {}}},
      {"php-ofxparser/ofxdata-emptyDateTime.ofx", {{{"null", 2}}, {}}},
      {"ruby-ofx-parser/creditcards.ofx.sgml", {{{"XXXXXXXXXXXX1111", 3}, {"XXXXXXXXXXXX2222", 3}}, {}}},
  };
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "ofx";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string writes forward slashes on each platform, which the keys of the table need in
    // order to match.
    const std::string name = entry.path().lexically_relative(root).generic_string();
    const std::string text = read_file(entry.path());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // OFX previews need no ledger, so the parser gets the empty database handle.
    auto preview = services::file_import::parse_ofx_file_bytes(db::LazyDatabase::none(), name, bytes);
    // An ASSERT ends the whole test, so files after the first one that fails to parse are not
    // looked at. It also has to come before preview is dereferenced below.
    ASSERT_TRUE(preview.ok()) << name << ": " << preview.error().display();
    std::vector<std::pair<std::string, int>> accounts;
    for (const auto& a : preview->accounts) {
      // A missing name is written as "null" so that it can stand in the table as a plain string.
      accounts.emplace_back(a.qif_name.value_or("null"), static_cast<int>(a.transaction_count));
      EXPECT_EQ(a.qif_type, "Bank") << name;
    }
    EXPECT_FALSE(preview->amount_column_shape.has_value()) << name;
    auto it = special.find(name);
    // A file in the table is compared with its own accounts and notices, so a row count that
    // shifts by one fails here. For the others the number of rows is not checked.
    if (it != special.end()) {
      EXPECT_EQ(accounts, it->second.accounts) << name;
      EXPECT_EQ(preview->notices, it->second.notices) << name;
    } else {
      // One statement with rows, or a response without statements.
      ASSERT_EQ(accounts.size(), 1u) << name;
      // The streamed message is evaluated only when the check fails, that is when there is a
      // notice, so front() is not called on an empty list.
      EXPECT_TRUE(preview->notices.empty()) << name << ": " << preview->notices.front();
    }
  }
}

}  // namespace
}  // namespace quillora::commands
