/*
 * Checks how CSV bank exports become transactions, from single cells up to whole files. The
 * amount, ISO date and record-splitting functions are tested alone first; parse_csv is then run on
 * small texts built in place and on a folder of sample exports. A run ends in one of two ways: the
 * whole file is refused with an error, or rows are returned together with notices about skipped
 * rows and doubtful readings. The expected texts are exact, so a change of wording, line number or
 * notice order fails here.
 */
#include "services/import/csv_parser/csv_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "services/import/import_text/import_text.h"
#include "support/result_text.h"
#include "test_paths.h"

namespace quillora::services::csv_parser {
namespace {

using quillora::testing::error_text;

// When both separators occur, the last one is the decimal mark, so 1.234,56 and 1,234.56 give the
// same number. A lone comma is a thousands mark when three digits follow it and a decimal mark
// otherwise: 12,345 is 12345 but 12,5 is 12.5. Parentheses, a trailing minus and the Unicode minus
// sign all make the amount negative.
TEST(CsvAmount, ReadsSignsAndSeparators) {
  struct Case {
    std::string in;
    double out;
  } cases[] = {
      {"(12.50)", -12.5},  {"$1,234.56", 1234.56}, {"1.234,56", 1234.56}, {"12,5", 12.5},
      {"1,234", 1234},     {"1,234,567", 1234567}, {"12-", -12},          {"\xE2\x88\x92" "7.00", -7},
      {" 42 ", 42},        {"-0.0005", -0.0005},   {"1'234.50 CHF", 1234.5}, {"12,50 \xE2\x82\xAC", 12.5},
      {".5", 0.5},         {"5.", 5},              {"1.234.567,8", 1234567.8}, {"12,345", 12345},
  };
  for (const auto& c : cases) {
    auto r = parse_csv_amount(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << error_text(r);
    EXPECT_DOUBLE_EQ(*r, c.out) << c.in;
  }
  // Only 1.2.3 carries the extra float reason, since it is made of characters a number may have
  // and fails at the conversion. The last entry holds full-width digits, which do not count as
  // digits here.
  struct Bad {
    std::string in;
    std::string error;
  } bad[] = {
      {"abc", "Parse error: Invalid amount 'abc'"},
      {"1.2.3", "Parse error: Invalid amount '1.2.3': invalid float literal"},
      {".", "Parse error: Invalid amount '.'"},
      {"-", "Parse error: Invalid amount '-'"},
      {"\xEF\xBC\x91\xEF\xBC\x92", "Parse error: Invalid amount '\xEF\xBC\x91\xEF\xBC\x92'"},
  };
  for (const auto& c : bad) EXPECT_EQ(error_text(parse_csv_amount(c.in)), c.error) << c.in;
}

// The result is padded to two digits, and the day must exist in that month and year, so 29
// February passes for 2024 and fails for 2023. The years 1899 and 2100 are both refused. A plus
// sign before a part is accepted, while a leading minus is taken as a separator and leaves the
// first part empty.
TEST(CsvIsoDate, AcceptsCalendarDatesOfYearMonthDay) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"2024-3-7", "2024-03-07"},  {"2024-01-05", "2024-01-05"}, {"+2024-+1-05", "2024-01-05"},
      {"2024-02-29", "2024-02-29"}, {"2023-02-29", std::nullopt}, {"2024-02-30", std::nullopt},
      {"2024-13-45", std::nullopt}, {"1899-01-01", std::nullopt}, {"2100-01-01", std::nullopt},
      {"2024-1", std::nullopt},     {"2024-01-05-1", std::nullopt}, {"2024/01/05", std::nullopt},
      {"", std::nullopt},           {"-2024-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_date(c.in), c.out) << c.in;
}

// Spaces around a field are kept at this level. A quote may open in the middle of a field and then
// protects the delimiter: ab"c,d"e is the single field abc,de. A quote that never closes runs to
// the end of the record, and an empty line still gives one empty field.
TEST(CsvRecord, SplitsQuotedFields) {
  struct Case {
    std::string line;
    char delimiter;
    std::vector<std::string> fields;
  } cases[] = {
      {"\"Smith, J\",12.00", ',', {"Smith, J", "12.00"}},
      {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
      {"a,,b,", ',', {"a", "", "b", ""}},
      {"", ',', {""}},
      {" a ; b ", ';', {" a ", " b "}},
      {"ab\"c,d\"e,f", ',', {"abc,de", "f"}},
      {"\"open,to end", ',', {"open,to end"}},
      {"a;b,c", ',', {"a;b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_csv_record(c.line, c.delimiter), c.fields) << c.line;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller gets an empty result and carries on, so a test that indexes the transactions should
// check their number first.
ParsedCsv parsed(std::string_view text) {
  auto r = parse_csv(text);
  EXPECT_TRUE(r.ok()) << error_text(r);
  return r.ok() ? *r : ParsedCsv{};
}

TEST(CsvParse, RefusesWholeFiles) {
  const std::string no_header =
      "Parse error: Could not find a header row (looked for 'Date' plus 'Amount' or 'Debit'/'Credit' columns in the "
      "first 25 non-empty lines)";
  // Blank lines do not count toward the limit of 25. These 25 filled lines make the header the
  // 26th, which is too late; with the 24 lines used further down it is the 25th and is still
  // found.
  std::string preamble;
  for (int i = 0; i < 25; ++i) preamble += "line " + std::to_string(i) + "\n\n";
  // A file of blank lines is not an empty file and gets the header error instead. Debit without
  // Credit is not enough, nor is a column called Amount (USD), nor a tab as the delimiter. When
  // the header is found but no row can be read, the error quotes the first row's reason only.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "Parse error: CSV file is empty"},
      {"\xEF\xBB\xBF", "Parse error: CSV file is empty"},
      {"\n \n\t\n", no_header},
      {preamble + "Date,Amount\n2024-01-01,1\n", no_header},
      {"Date\tAmount\n2024-01-01\t1\n", no_header},
      {"Date,Debit\n2024-01-01,1\n", no_header},
      {"Date,Amount (USD)\n2024-01-01,1\n", no_header},
      {"Date,Amount\n", "Parse error: No valid transactions found in CSV"},
      {"Date,Amount\n,1\nx,\n", "Parse error: No valid transactions found in CSV (line 2: Missing date)"},
      {"Date,Amount\n2024-02-30,1\n", "Parse error: No valid transactions found in CSV (line 2: Unrecognized date "
                                      "format: '2024-02-30')"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(parse_csv(c.text)), c.error) << c.text;
  std::string preamble24;
  for (int i = 0; i < 24; ++i) preamble24 += "line " + std::to_string(i) + "\n\n";
  EXPECT_EQ(parsed(preamble24 + "Date,Amount\n2024-01-01,1\n").transactions.size(), 1u);
}

TEST(CsvParse, FindsTheHeaderAndItsColumns) {
  // The header here follows a byte order mark, a title line and a blank line, uses semicolons and
  // has padded names in mixed case. It offers rival columns on purpose: Amount has to win over
  // Debit and Credit, and Payee over Description.
  auto s = parsed(
      "\xEF\xBB\xBF" "Bank export\n\nPosted Date; DATE ;Transaction Date;Amount;Debit;Credit;Description;Payee;Notes;"
      "Category;Check #;Account\r\n"
      "2024-01-02;2024-01-01;2024-01-03;-5;9;9; desc ; Shop ; note ;Food:Dining ; 101 ;Checking\r\n"
      "2024-01-02;2024-01-01;2024-01-03;6;;;;;;;;\r\n");
  ASSERT_EQ(s.transactions.size(), 2u);
  const auto& a = s.transactions[0];
  EXPECT_EQ(a.date, "2024-01-01");  // "date" comes first among the aliases
  EXPECT_EQ(a.amount, -5);
  EXPECT_EQ(a.payee, "Shop");
  EXPECT_EQ(a.memo, "note");
  EXPECT_EQ(a.category, "Food:Dining");
  EXPECT_EQ(a.check_number, "101");
  EXPECT_EQ(a.cleared, "cleared");
  EXPECT_FALSE(a.is_transfer);
  EXPECT_TRUE(a.splits.empty());
  // The second row leaves its optional cells empty, and these must come back as no value, not as
  // empty strings.
  const auto& b = s.transactions[1];
  EXPECT_EQ(b.payee, std::nullopt);
  EXPECT_EQ(b.check_number, std::nullopt);
  EXPECT_TRUE(s.amount_shape.signs_as_written);
  EXPECT_EQ(s.account_type, "Bank");
  // The Account column holds Checking, but a cell value is not taken as the name of the account.
  EXPECT_EQ(s.account_name, std::nullopt);

  // Where several date columns exist, the order of the aliases decides, not the order in the file:
  // Posted Date wins although it stands second. Only between columns of the same name does the
  // leftmost win.
  auto alias_order = parsed("Transaction Date,Posted Date,Amount\n2024-01-01,2024-02-02,1\n");
  EXPECT_EQ(alias_order.transactions[0].date, "2024-02-02");
  auto leftmost = parsed("Date,Date,Amount\n2024-01-01,2024-02-02,1\n");
  EXPECT_EQ(leftmost.transactions[0].date, "2024-01-01");
}

TEST(CsvParse, ReadsRowDates) {
  // One date can settle the order for the whole file: 25/04/2024 can only be day first, so
  // 03/04/2024 beside it becomes 3 April, while alone it is read as 4 March. Two-digit years up to
  // 49 fall in the 2000s and from 50 in the 1900s. A year in front is read with dashes only, so
  // 2024/01/05 is skipped.
  struct Case {
    std::vector<std::string> dates;
    std::vector<std::optional<std::string>> read;  // none = the row was skipped
  } cases[] = {
      {{"03/04/2024"}, {"2024-03-04"}},
      {{"03/04/2024", "25/04/2024"}, {"2024-04-03", "2024-04-25"}},
      {{"1/2/99", "1/2/49", "1/2/50"}, {"1999-01-02", "2049-01-02", "1950-01-02"}},
      {{"2024/01/05", "1/5/2024"}, {std::nullopt, "2024-01-05"}},
      {{"2024-1-5"}, {"2024-01-05"}},
      {{"2/31/2024", "2/29/2024"}, {std::nullopt, "2024-02-29"}},
      {{"2024-02-30", "2024-13-45", "2024-02-28"}, {std::nullopt, std::nullopt, "2024-02-28"}},
      {{"12-31-2023"}, {"2023-12-31"}},
      {{"1/2/1899", "1/2/2100", "1/2/", "13/13/2024"}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {{"20240105", "1.2.2024", "1/2/3/4"}, {std::nullopt, "2024-01-02", std::nullopt}},
      {{"25.12.2023", "05.01.2024"}, {"2023-12-25", "2024-01-05"}},
  };
  for (const auto& c : cases) {
    std::string text = "Date,Amount\n";
    for (const auto& d : c.dates) text += d + ",1\n";
    // This date is in ISO form, so the added row has no say in the day order of the dates under
    // test.
    text += "2020-01-01,1\n";  // keeps the file from failing as a whole
    auto s = parsed(text);
    std::vector<std::optional<std::string>> got;
    size_t next = 0;
    // Skipped rows leave no gap in the transactions, so next moves on only for rows expected to be
    // read. With 2/31/2024 and 2/29/2024 the first slot stays empty and the second takes
    // transaction 0.
    for (size_t i = 0; i < c.dates.size(); ++i) {
      if (!c.read[i]) {
        got.push_back(std::nullopt);
        continue;
      }
      got.push_back(next < s.transactions.size() ? s.transactions[next++].date : std::nullopt);
    }
    EXPECT_EQ(got, c.read) << text;
    // The loop copies an expected skip without proof, so this count is what shows the row was
    // really dropped. The one extra is the row added at the end.
    EXPECT_EQ(s.transactions.size(), next + 1) << text;
  }
}

TEST(CsvParse, NamesSkippedRowsInOneNotice) {
  auto one = parsed("Date,Amount\n2024-01-01,1\n\n2024-01-02,\n");
  EXPECT_EQ(one.notices, std::vector<std::string>{
                             "1 row could not be read and was skipped (not imported). line 4: Parse error: Missing amount"});
  auto five = parsed("Date,Amount\n2024-01-01,1\n,1\n2024-02-30,1\nx,abc\n2024-01-01,1.2.3\n2024-01-01,\n");
  EXPECT_EQ(five.notices,
            std::vector<std::string>{
                "5 rows could not be read and were skipped (not imported). line 3: Parse error: Missing date; "
                "line 4: Parse error: Unrecognized date format: '2024-02-30'; line 5: Parse error: Unrecognized date "
                "format: 'x'; ..."});
  // A debit of 0.00 counts as unused, so the first row takes its credit. With both filled the
  // debit wins, giving -10. A debit of 0.0005 is too small to count, which leaves the third row
  // without a value. In the fourth, the unreadable debit gives way to the credit of 3.
  auto split = parsed("Date,Debit,Credit\n2024-01-01,0.00,25.00\n2024-01-02,10,5\n2024-01-03,0.0005,\n"
                      "2024-01-04,abc,3\n");
  ASSERT_EQ(split.transactions.size(), 3u);
  EXPECT_EQ(split.transactions[0].amount, 25);
  EXPECT_EQ(split.transactions[1].amount, -10);
  EXPECT_EQ(split.transactions[2].amount, 3);
  EXPECT_EQ(split.notices, std::vector<std::string>{"1 row could not be read and was skipped (not imported). line 4: "
                                                    "Parse error: Row has no debit or credit value"});
  // The signs were worked out from the columns, so the flag must not claim that the file wrote
  // them.
  EXPECT_FALSE(split.amount_shape.signs_as_written);
}

// Each entry of cells is a whole row without its line end, and it must have as many fields as the
// header passed with it.
std::string rows_of(const std::vector<std::string>& cells, std::string_view header = "Date,Amount") {
  std::string text = std::string(header) + "\n";
  for (const auto& c : cells) text += c + "\n";
  return text;
}

TEST(CsvParse, RaisesItsNoticesInOrder) {
  const std::string typed =
      "Amounts in this file had no signs, so the Transaction Type column was used to set them: 1 debit became money "
      "out and 2 credits became money in.";
  const std::string signs_present =
      "A transaction-type column was found, but the amounts already include signs (minus or parentheses), so signs "
      "were taken from the amounts and the type column was ignored.";
  const std::string ambiguous =
      "Dates are ambiguous (every day is 12 or lower), so they were read as US month/day order. If this export uses "
      "day/month order, the month and day may be swapped -- check a date you recognise.";
  const std::string positive =
      "Every amount in this file is positive, so all rows will import as money IN. If this file lists spending, the "
      "export may have dropped the minus signs -- check the totals before importing.";
  // The first case raises four notices at once and so fixes their order: type column, dates,
  // accounts, skipped rows. Its unreadable row is left out of the debit and credit counts. Five
  // positive amounts bring no warning, but a sixth row does, even at -0.0005, which is too close
  // to zero to count as a minus. Account names are compared by case, so Checking and checking are
  // two accounts.
  struct Case {
    std::string text;
    std::vector<std::string> notices;
  } cases[] = {
      {rows_of({"1/2/2024,5,DEBIT,A", "1/3/2024,6,Credit,A", "1/4/2024,7,credit,B", "1/5/2024,x,,A"},
               "Date,Amount,Transaction Type,Account"),
       {typed, ambiguous, "This file lists 2 accounts (A, B). All rows will import into the one account you choose. "
                          "To keep them separate, export one file per account.",
        "1 row could not be read and was skipped (not imported). line 5: Parse error: Invalid amount 'x'"}},
      {rows_of({"2024-01-01,5,debit", "2024-01-02,-6,credit"}, "Date,Amount,Transaction Type"), {signs_present}},
      {rows_of({"2024-01-01,5,debit", "2024-01-02,6,Transfer"}, "Date,Amount,Transaction Type"), {}},
      {rows_of({"2024-01-01,1", "2024-01-02,2", "2024-01-03,3", "2024-01-04,4", "2024-01-05,5"}), {}},
      {rows_of({"2024-01-01,1", "2024-01-02,2", "2024-01-03,3", "2024-01-04,4", "2024-01-05,5", "2024-01-06,-0.0005"}),
       {positive}},
      {rows_of({"1/13/2024,1", "2/1/2024,-1"}), {}},
      {rows_of({"2024-01-02,1", "Checking,1", "2024-1-3,-1"}, "Date,Amount"),
       {"1 row could not be read and was skipped (not imported). line 3: Parse error: Unrecognized date format: "
        "'Checking'"}},
      {rows_of({"2024-01-02,1,Checking", "2024-01-03,1,checking"}, "Date,Amount,Account Name"),
       {"This file lists 2 accounts (Checking, checking). All rows will import into the one account you choose. To "
        "keep them separate, export one file per account."}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).notices, c.notices) << c.text;
}

TEST(CsvParse, ReadsEveryLineEndAndQuotedLineBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> memos;
    std::vector<std::string> notices;
  } cases[] = {
      {"Date,Amount,Memo\r2024-01-01,1,a\r2024-01-02,2,b\r", {"a", "b"}},
      {"Date,Amount,Memo\r\n2024-01-01,-5,\"line one\r\nline two\"\r\n2024-01-02,1,\"x\"\"y\nz\"\n"
       "2024-01-03,bad,c\n",
       {"line one\r\nline two", "x\"y\nz"},
       {"1 row could not be read and was skipped (not imported). line 6: Parse error: Invalid amount 'bad'"}},
      // A quote inside a field, or one that never closes, holds its own line only.
      {"Date,Amount,Memo\n2024-01-01,-300,TV 55\" screen\n2024-01-02,1,ok\n", {"TV 55 screen", "ok"}},
      {"Date,Amount,Memo\n2024-01-01,-3,\"open\n2024-01-02,1,ok\n2024-01-03,2,\"also\n",
       {"open", "ok", "also"}},
  };
  for (const auto& c : cases) {
    auto s = parsed(c.text);
    std::vector<std::string> memos;
    // The marker keeps a missing memo apart from an empty one when a case fails.
    for (const auto& t : s.transactions) memos.push_back(t.memo.value_or("<none>"));
    EXPECT_EQ(memos, c.memos) << c.text;
    EXPECT_EQ(s.notices, c.notices) << c.text;
  }
}

// The type column sets the sign whatever its case, and a row with an empty type keeps its amount
// as it stands, so the last one stays at 8.
TEST(CsvParse, SignsFromTheTypeColumnAndShapeFlags) {
  auto typed = parsed(rows_of({"2024-01-01,5,DEBIT", "2024-01-02,6,Credit", "2024-01-03,7,credit", "2024-01-04,8,"},
                              "Date,Amount,Transaction Type"));
  ASSERT_EQ(typed.transactions.size(), 4u);
  EXPECT_EQ(typed.transactions[0].amount, -5);
  EXPECT_EQ(typed.transactions[1].amount, 6);
  EXPECT_EQ(typed.transactions[3].amount, 8);
  EXPECT_FALSE(typed.amount_shape.signs_as_written);
  EXPECT_TRUE(typed.amount_shape.majority_non_negative);

  // One non-negative amount out of two is exactly half, which is not a majority.
  auto half = parsed(rows_of({"2024-01-01,-5", "2024-01-02,6"}));
  EXPECT_TRUE(half.amount_shape.signs_as_written);
  EXPECT_FALSE(half.amount_shape.majority_non_negative);
  // Taken strictly, only one of these three amounts is not negative. The flag is true because
  // -0.0005 is treated as zero, which makes it two of three.
  auto tiny = parsed(rows_of({"2024-01-01,-0.0005", "2024-01-02,-6", "2024-01-03,1"}));
  EXPECT_TRUE(tiny.amount_shape.majority_non_negative);
}

TEST(CsvParse, DayOrderPassesOverIsoShapedCells) {
  // An impossible ISO date is refused but never read as day/month.
  auto s = parsed(rows_of({"2024-02-30,1", "03/04/2024,1"}));
  ASSERT_EQ(s.transactions.size(), 1u);
  EXPECT_EQ(s.transactions[0].date, "2024-03-04");
  // The slashed date alone makes the order doubtful, and that notice comes before the one for the
  // skipped row. With ISO dates only, as in the last check, just the skipped row is reported.
  ASSERT_EQ(s.notices.size(), 2u);
  EXPECT_TRUE(s.notices[0].starts_with("Dates are ambiguous")) << s.notices[0];
  EXPECT_TRUE(parsed(rows_of({"2024-02-30,1", "2024-01-05,1"})).notices.size() == 1);
}

// Binary mode keeps the line ends and bytes exactly as stored, which the line-break handling
// depends on. A file that cannot be opened gives an empty string, which parse_csv then refuses as
// an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(CsvParse, ReadsOrRefusesEveryCsvFileOfTheCorpus) {
  const std::string no_header =
      "Parse error: Could not find a header row (looked for 'Date' plus 'Amount' or 'Debit'/'Credit' columns in the "
      "first 25 non-empty lines)";
  // Rows read, or the whole-file refusal; most files name their columns in
  // another language.
  const std::map<std::string, std::variant<size_t, std::string>> expected = {
      {"bank2ynab/20171001-20171106.csv", no_header},
      {"bank2ynab/2018-04-14_10-52-13_bunq-transactieoverzicht.csv", no_header},
      {"bank2ynab/20180226-1000594757-umsatz.CSV", no_header},
      {"bank2ynab/CSV_A_20180414_112204.csv", no_header},
      {"bank2ynab/MS_JANE_SMITH_01-12-2019_14-12-2019.csv", no_header},
      {"bank2ynab/MonzoDataExport_February2018_2018-02-26_174335.csv", no_header},
      {"bank2ynab/Movements_1234512345_201805271848.csv", no_header},
      {"bank2ynab/TH_20180101-20180523_strana_1.csv", no_header},
      {"bank2ynab/TransactionHistory_20180418043121.csv", no_header},
      {"bank2ynab/W80844_EBH_201945.202122.csv", no_header},
      {"bank2ynab/dba33fceecd62c3c727893361e0ba4d3.P000000027355791.csv", no_header},
      {"bank2ynab/export_BE11123456789012_20180304_1422.csv", no_header},
      {"bank2ynab/export_KBC-Mastercard Business Essential_20200204_1604.csv", no_header},
      {"bank2ynab/kta_ei.dat", no_header},
      {"bank2ynab/test_BOI_TransactionExport.csv", size_t{27}},
      {"bank2ynab/test_swedebank_statement.xls", size_t{17}},
      {"bank2ynab/umsatz-1234________1234-20180227.CSV", no_header},
      {"csv2ofx/capitalone.csv", size_t{2}},
      {"csv2ofx/creditunion.csv", size_t{8}},  // its lines end in a lone CR
      {"csv2ofx/gls.csv", no_header},
      {"csv2ofx/ingesp.csv", size_t{10}},
      {"csv2ofx/mint_headerless.csv", no_header},
      {"csv2ofx/outbank.csv", size_t{4}},
      {"csv2ofx/pcmastercard.csv", size_t{2}},
      {"csv2ofx/schwab-checking.csv", size_t{4}},
      {"csv2ofx/ubs-ch-fr_trimmed.csv", no_header},
      {"csv2ofx/xero.csv", no_header},
  };
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "csv";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string gives forward slashes on Windows too, so the name matches the keys of the
    // map.
    const std::string name = entry.path().lexically_relative(root).generic_string();
    ++seen;
    auto it = expected.find(name);
    // A sample added to the folder without an entry in the map stops the test here, before the
    // iterator is used.
    ASSERT_NE(it, expected.end()) << "no expectation for " << name;
    // The span below only points into this string, so it has to be a named variable that lives
    // through the call.
    const std::string bytes = read_file(entry.path());
    auto r = parse_csv(import_text::decode_file_bytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    if (const auto* rows = std::get_if<size_t>(&it->second)) {
      ASSERT_TRUE(r.ok()) << name << ": " << error_text(r);
      EXPECT_EQ(r->transactions.size(), *rows) << name;
      for (const auto& t : r->transactions) {
        // Both members are optional, but a row that lacks a date or an amount should have been
        // skipped, not returned half filled.
        EXPECT_TRUE(t.date && t.amount) << name;
      }
    } else {
      EXPECT_EQ(error_text(r), std::get<std::string>(it->second)) << name;
    }
  }
  // The loop notices files without an entry; this notices entries without a file, as when a sample
  // was deleted or renamed.
  EXPECT_EQ(seen, expected.size());
}

// Row counts alone would not show swapped days and months or lost signs, so the first rows of two
// samples are checked by value. The bytes go straight to parse_csv here, without the decoding step
// used above.
TEST(CsvParse, CorpusRowsReadAsWritten) {
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "csv";
  auto ing = parse_csv(read_file(root / "csv2ofx/ingesp.csv"));
  ASSERT_TRUE(ing.ok());
  EXPECT_EQ(ing->transactions[0].date, "2022-03-24");  // 24/03/2022: the file is day-first
  EXPECT_EQ(ing->transactions[0].amount, 2.83);
  auto cap = parse_csv(read_file(root / "csv2ofx/capitalone.csv"));
  ASSERT_TRUE(cap.ok());
  EXPECT_EQ(cap->transactions[0].date, "2016-01-02");
  EXPECT_EQ(cap->transactions[0].amount, -1000);
  EXPECT_EQ(cap->transactions[0].payee, "Airplanes R Us");
}

}  // namespace
}  // namespace quillora::services::csv_parser
