/*
 * Pins down how QIF text becomes accounts, transactions, categories and prices. The readers for a
 * single number or date come first, then parse_qif on small texts that each show one rule, and
 * finally the sample files on disk. Most texts are a section header followed by records, where the
 * first letter of a line names the field and "^" ends the record. Three helpers run the parser:
 * one for a full result, one for the error message and one for the rows of a single bank section.
 */
#include "services/import/qif_parser/qif_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "services/import/import_text/import_text.h"
#include "test_paths.h"

namespace quillora::services::qif_parser {
namespace {

using file_import::ParsedSplit;

// A failed parse is reported here and then replaced by an empty result, so the calling test runs
// on and has to check sizes before it indexes.
QifParseResult parsed(std::string_view text) {
  Result<QifParseResult> r = parse_qif(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : QifParseResult{};
}

// "(parsed)" differs from the parser's messages, so a text that is unexpectedly accepted fails the
// comparison visibly.
std::string failure(std::string_view text) {
  Result<QifParseResult> r = parse_qif(text);
  return r.ok() ? std::string("(parsed)") : r.error().display();
}

// The transactions of a one-section bank file with these record lines.
std::vector<ParsedQifTransaction> bank_rows(const std::string& records) {
  QifParseResult r = parsed("!Type:Bank\n" + records);
  // ASSERT cannot be used in a function that returns a value. The empty list returned instead
  // makes a later at(0) throw, and the test fails there rather than reading past the end.
  if (r.accounts.size() != 1) {
    ADD_FAILURE() << "accounts: " << r.accounts.size();
    return {};
  }
  return r.accounts[0].transactions;
}

// When both separators occur the last one is the decimal sign, so "1.234,56" is 1234.56. A lone
// comma followed by three digits groups thousands, "1,234" being 1234, and with one or two digits
// after it the comma is a decimal sign. Brackets and a minus before or after the digits each mean
// negative and do not cancel out: "(-5-)" is still -5.
TEST(ParseQifNumber, ReadsAmountsAsWritten) {
  // The literal with the non-breaking space is split in two because a hex escape takes in as many
  // hex digits as follow, so the zeros would otherwise become part of it. The euro case further
  // down is split for the same reason.
  const struct {
    const char* text;
    double value;
  } good[] = {
      {"1,234.56", 1234.56},   {"$ 1,234.56", 1234.56}, {"(12.50)", -12.5}, {"12.50-", -12.5},
      {"(-5)", -5},            {"(5-)", -5},       {"-12", -12},
      {"+3", 3},               {"1e3", 1000},           {"2.5E-1", 0.25},   {".5", 0.5},
      {"5.", 5},               {"1,234", 1234},         {"0", 0},           {" 7 ", 7},
      {"1\xC2\xA0" "000", 1000},
      // Decimal commas, settled the way CSV amounts are.
      {"1.234,56", 1234.56},   {"-12,50", -12.5},       {"12,5", 12.5},     {"1.234.567,8", 1234567.8},
      {"(12,50)", -12.5},      {"1,234,567", 1234567},  {"1,2345", 12345},
      // A trailing minus makes the number negative whatever sign it had.
      {"-5-", -5},             {"(-5-)", -5},
  };
  for (const auto& c : good) {
    const FieldRead<double> r = parse_qif_number(c.text);
    EXPECT_TRUE(r.value.has_value()) << c.text << ": " << r.error;
    // EXPECT does not stop the test, and reading an empty optional is undefined, so the loop moves
    // on itself.
    if (!r.value) continue;
    EXPECT_DOUBLE_EQ(c.value, *r.value) << c.text;
  }
  // Past the money bound nothing is a number, whatever its spelling.
  for (const char* huge : {"Infinity", "NaN", "-inf", "1e308", "(90000000000001)"}) {
    // The words for infinity and not-a-number get the range message, not the one for a malformed
    // literal. The bracketed value is one past the bound.
    const FieldRead<double> r = parse_qif_number(huge);
    EXPECT_FALSE(r.value.has_value()) << huge;
    EXPECT_EQ("number out of range", r.error) << huge;
  }
  // The bound itself still counts as a number, and the grouping commas do not get in the way.
  EXPECT_EQ(-90000000000000.0, *parse_qif_number("-90,000,000,000,000").value);

  // The message depends on what is left after the brackets, the dollar sign and blanks are
  // removed: "()" and "$" leave nothing and count as empty, while a lone "-" is an invalid
  // literal. Other currency signs are not removed.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"", "cannot parse float from empty string"}, {"()", "cannot parse float from empty string"},
      {"$", "cannot parse float from empty string"}, {"abc", "invalid float literal"},
      {"1.2.3", "invalid float literal"},            {"1e", "invalid float literal"},
      {".", "invalid float literal"},                {"--5", "invalid float literal"},
      {"nan(1)", "invalid float literal"},           {"0x10", "invalid float literal"},
      {"-", "invalid float literal"},                {"--", "invalid float literal"},
      {"\xE2\x82\xAC" "5", "invalid float literal"},
  };
  for (const auto& c : bad) {
    const FieldRead<double> r = parse_qif_number(c.text);
    EXPECT_FALSE(r.value.has_value()) << c.text;
    EXPECT_EQ(c.error, r.error) << c.text;
  }
}

// Without a stated order the first number is the month, with dots as well: "05.01.2024" is 1 May.
// Years up to 49 fall in the 2000s and 50 to 99 in the 1900s, while a year of three digits is
// taken literally, so 100 stays year 100. The apostrophe is a separator like "/", and blanks
// around the parts are ignored.
TEST(ParseQifDate, ReadsMonthDayYearAndIsoDates) {
  const struct {
    const char* text;
    const char* date;
  } good[] = {
      {"1/ 5'24", "2024-01-05"}, {"12/31'99", "1999-12-31"}, {"1/5/2024", "2024-01-05"},
      {"1/5/49", "2049-01-05"},  {"1/5/50", "1950-01-05"},   {"1/5/100", "0100-01-05"},
      {" 2024-02-29 ", "2024-02-29"}, {"+1/+5/+24", "2024-01-05"}, {"2/29/2000", "2000-02-29"},
      {"10.18.23", "2023-10-18"}, {"05.01.2024", "2024-05-01"}, {"1-5-24", "2024-01-05"},
      {"12 - 31 - 1999", "1999-12-31"},
  };
  for (const auto& c : good) {
    const FieldRead<std::string> r = parse_qif_date(c.text);
    EXPECT_EQ(std::optional<std::string>(c.date), r.value) << c.text << ": " << r.error;
  }
  // There are three stages, each with its own message. Text that does not split into three parts
  // is unrecognized, a part that is no number is named as month, day or year, and three numbers
  // that form no date are invalid. "-1/5/24" fails at the first stage, because its "-" separates
  // and yields a fourth part.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"13/01/2024", "Invalid date: 13/01/2024"},
      {"1/32/2024", "Invalid date: 1/32/2024"},
      {"0/5/2024", "Invalid date: 0/5/2024"},
      {"2/31/2024", "Invalid date: 2/31/2024"},        // no such day
      {"2/29/2023", "Invalid date: 2/29/2023"},
      {"2024-13-45", "Invalid date: 2024-13-45"},      // the ISO path is checked too
      {"2023-02-29", "Invalid date: 2023-02-29"},
      {"1/5/-3000", "Unrecognized date format: 1/5/-3000"},  // "-" separates
      {"1/5/10000", "Invalid date: 1/5/10000"},
      {"01.05.2024.1", "Unrecognized date format: 01.05.2024.1"},
      {"1/5", "Unrecognized date format: 1/5"},
      {"", "Unrecognized date format: "},
      {"/5/24", "month parse: cannot parse integer from empty string"},
      {"a/5/24", "month parse: invalid digit found in string"},
      {"-1/5/24", "Unrecognized date format: -1/5/24"},
      {"4294967296/5/24", "month parse: number too large to fit in target type"},
      {"1/+/24", "day parse: invalid digit found in string"},
      {"1/5/x", "year parse: invalid digit found in string"},
      {"1/5/2147483648", "year parse: number too large to fit in target type"},
  };
  for (const auto& c : bad) {
    const FieldRead<std::string> r = parse_qif_date(c.text);
    EXPECT_FALSE(r.value.has_value()) << c.text;
    EXPECT_EQ(c.error, r.error) << c.text;
  }
  // The day order affects just the dates written with separators in day and month order, not ISO
  // ones. It is binding: "12/29/10" read day-first has month 29 and is refused, not turned round.
  EXPECT_EQ("2010-12-29", parse_qif_date("29/12/10", DayOrder::kDayFirst).value);
  EXPECT_EQ("2010-06-01", parse_qif_date("1.6.2010", DayOrder::kDayFirst).value);
  EXPECT_EQ("2024-02-29", parse_qif_date("2024-02-29", DayOrder::kDayFirst).value);
  EXPECT_EQ("Invalid date: 12/29/10", parse_qif_date("12/29/10", DayOrder::kDayFirst).error);
}

// One order holds for the whole file. A first number above 12 shows day-first, so 29/12/10 also
// turns the earlier 1/6/10 into 1 June. An !Option line outranks that evidence and works even at
// the end of the file. The notice appears when there are dates whose order matters and nothing
// settles it.
TEST(ParseQif, ReadsDayFirstFilesWhenTheySayOrShowIt) {
  const std::string ambiguous(import_text::kAmbiguousDayOrderNotice);
  const struct {
    const char* text;
    // One entry per transaction, taken across the accounts in order. nullopt is a row kept for its
    // amount although its date could not be read.
    std::vector<std::optional<std::string>> dates;
    std::vector<std::string> notices;
  } cases[] = {
      {"!Type:Bank\nD1/6/10\nT-1\n^\nD29/12/10\nT-2\n^\n", {"2010-06-01", "2010-12-29"}, {}},
      {"!Option:DMY\n!Type:Bank\nD1/6/10\nT-1\n^\n", {"2010-06-01"}, {}},
      {"!Type:Bank\nD1/6/10\nT-1\n^\n", {"2010-01-06"}, {ambiguous}},
      {"!Type:Bank\nD1/6/10\nT-1\n^\n!Option:MDY\n", {"2010-01-06"}, {}},
      {"!Option:MDY\n!Type:Bank\nD29/12/10\nT-1\n^\n", {std::nullopt}, {}},
      // A first number and a second number above 12: the file is read month-first.
      {"!Type:Bank\nD29/12/10\nT-1\n^\nD12/29/10\nT-2\n^\n", {std::nullopt, "2010-12-29"}, {}},
      // ISO dates and D lines outside transaction sections tell nothing.
      {"!Type:Memorized\nD29/12/10\n^\n!Type:Bank\nD2010-12-29\nT-1\n^\nD1.6.10\nT-2\n^\n",
       {"2010-12-29", "2010-01-06"}, {ambiguous}},
      {"!Type:Bank\nD2010-12-29\nT-1\n^\n", {"2010-12-29"}, {}},
  };
  for (const auto& c : cases) {
    const QifParseResult r = parsed(c.text);
    std::vector<std::optional<std::string>> dates;
    for (const QifAccount& a : r.accounts) {
      for (const auto& t : a.transactions) dates.push_back(t.date);
    }
    EXPECT_EQ(c.dates, dates) << c.text;
    EXPECT_EQ(c.notices, r.notices) << c.text;
  }
  // Prices follow the file's day order too.
  const QifParseResult prices = parsed("!Type:Bank\nD13/1/24\nT1\n^\n!Type:Prices\n\"ABC\",10,\"2/1/24\"\n^\n");
  // 13/1/24 in the bank section shows day-first, so the price date 2/1/24 becomes 2 January.
  ASSERT_EQ(1u, prices.prices.size());
  EXPECT_EQ("2024-01-02", prices.prices[0].date);
}

// A lone CR, CRLF and LF may be mixed in one text, and the final "^" needs no line end after it.
TEST(ParseQif, EveryLineEndEndsALine) {
  for (const char* text : {"!Type:Bank\rD1/5/24\rT-5\rPShop\r^\rD1/6/24\rT-6\r^\r",
                           "!Type:Bank\r\nD1/5/24\r\nT-5\r\nPShop\r\n^\r\nD1/6/24\nT-6\n^"}) {
    // Held by value on purpose: parsed returns a temporary, and a reference to its rows would
    // dangle after this line.
    const auto rows = parsed(text).accounts.at(0).transactions;
    ASSERT_EQ(2u, rows.size()) << text;
    EXPECT_EQ("Shop", rows[0].payee);
    EXPECT_EQ(-6, rows[1].amount);
  }
}

// There are two refusals: one when no section header is found, the other when headers exist but
// yield nothing to import. Prices alone fall under the second, as does a record with nothing but a
// memo.
TEST(ParseQif, RefusesFilesWithNothingToImport) {
  EXPECT_EQ("Parse error: This doesn't look like a QIF file. No !Type or !Account sections were found",
            failure("D1/5/24\nT5\n^\n"));
  EXPECT_EQ("Parse error: This doesn't look like a QIF file. No !Type or !Account sections were found", failure(""));
  EXPECT_EQ("Parse error: No transactions or categories found in this QIF file",
            failure("!Type:Prices\n\"ACME\",12.5,\"1/5/24\"\n^\n"));
  EXPECT_EQ("Parse error: No transactions or categories found in this QIF file", failure("!Type:Bank\n^\n"));
  EXPECT_EQ("Parse error: No transactions or categories found in this QIF file",
            failure("!Type:Bank\nMonly a memo\n^\n"));
  // A leading space hides the header.
  EXPECT_EQ("Parse error: This doesn't look like a QIF file. No !Type or !Account sections were found",
            failure(" !Type:Bank\nD1/5/24\n^\n"));
}

// If the three bytes stayed, "!" would not be the first character of its line and the header would
// go unseen, as with the leading space in the test above.
TEST(ParseQif, DropsALeadingByteOrderMark) {
  const QifParseResult r = parsed("\xEF\xBB\xBF!Type:Bank\r\nD1/5/24\r\nT-5\r\n^\r\n");
  ASSERT_EQ(1u, r.accounts.size());
  EXPECT_EQ("bank", r.accounts[0].account_type);
  ASSERT_EQ(1u, r.accounts[0].transactions.size());
  EXPECT_EQ(-5, r.accounts[0].transactions[0].amount);
}

// The name from an !Account block stays in force over several sections, so the bank and the card
// section both become an account called "Checking". A date alone is enough to make a row.
TEST(ParseQif, AccountBlocksNameTheSectionsThatFollow) {
  const QifParseResult r = parsed(
      "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/1/24\n^\nD1/2/24\n^\n!Type:CCard\nD1/3/24\n^\n");
  ASSERT_EQ(2u, r.accounts.size());
  EXPECT_EQ("Checking", r.accounts[0].name);
  EXPECT_EQ("bank", r.accounts[0].account_type);
  EXPECT_EQ(2u, r.accounts[0].transactions.size());
  EXPECT_EQ("Checking", r.accounts[1].name);
  EXPECT_EQ("ccard", r.accounts[1].account_type);

  // An empty section is kept only when an account block named it.
  EXPECT_EQ("Parse error: No transactions or categories found in this QIF file", failure("!Type:Bank\n"));
  const QifParseResult named = parsed("!Account\nNSavings\n^\n!Type:Bank\n");
  ASSERT_EQ(1u, named.accounts.size());
  EXPECT_EQ("Savings", named.accounts[0].name);
  EXPECT_TRUE(named.accounts[0].transactions.empty());
}

// The type is stored in lower case but not trimmed, so "Bank " keeps its blank. A doubled "!" or a
// doubled "Type:" is tolerated, and an empty type still opens a section.
TEST(ParseQif, HeaderWordsSelectSections) {
  const struct {
    const char* header;
    std::string type;
    bool investment;
  } cases[] = {
      {"!TYPE:INVST", "invst", true},      {"!Type:Port", "port", true}, {"!Type:401(k)/403(b)", "401(k)/403(b)", true},
      {"!!Type:Bank", "bank", false},      {"!Type:Bank ", "bank ", false}, {"!Type:", "", false},
      {"!Type:Type:Cash", "cash", false},
  };
  for (const auto& c : cases) {
    const QifParseResult r = parsed(std::string(c.header) + "\nD1/5/24\nNBuy\nYAcme\nQ3\nI2\nO1\n^\n");
    ASSERT_EQ(1u, r.accounts.size()) << c.header;
    EXPECT_EQ(c.type, r.accounts[0].account_type) << c.header;
    const ParsedQifTransaction& t = r.accounts[0].transactions.at(0);
    EXPECT_EQ(c.investment, t.extras().action.has_value()) << c.header;
    EXPECT_EQ(!c.investment, t.check_number.has_value()) << c.header;
    EXPECT_EQ(c.investment ? std::optional<double>(3) : std::nullopt, t.extras().quantity) << c.header;
    EXPECT_EQ(c.investment ? std::optional<double>(2) : std::nullopt, t.extras().price) << c.header;
    EXPECT_EQ(c.investment ? std::optional<double>(1) : std::nullopt, t.extras().commission) << c.header;
    EXPECT_EQ(c.investment ? std::optional<std::string>("Acme") : std::nullopt, t.extras().security_name) << c.header;
  }
  // Skipped and unknown sections pass their lines over, "^" included.
  for (const char* h : {"!Type:Memorized", "!Type:Class", "!Type:Tag", "!Type:Budget", "!Type:Template",
                        "!Type:Invoice", "!Type:Payee", "!Option:AutoSwitch", "!"}) {
    EXPECT_EQ("Parse error: No transactions or categories found in this QIF file",
              failure(std::string(h) + "\nD1/5/24\nT5\n^\n")) << h;
  }
}

// Of the three records the middle one has just a memo and a category, which is not enough for a
// row, so two remain.
TEST(ParseQif, RecordsNeedADateAnAmountAPayeeOrAnAction) {
  EXPECT_EQ(2u, bank_rows("D1/5/24\n^\nMmemo\nLFood\n^\nPShop\n^\n").size());
  // A later line of the same letter replaces the earlier value when it can be read. Thus 2/6
  // replaces 1/5, the impossible 2/31 changes nothing, and "Txyz" leaves the 5 in place.
  const auto rows = bank_rows("D1/5/24\nD2/6/24\nD2/31/24\nT5\nTxyz\n^\n");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("2024-02-06", rows[0].date);  // the second good date wins, a bad one keeps it
  EXPECT_EQ(5, rows[0].amount);
  // A record whose only date is impossible keeps no date and no amount, so it is not a row.
  EXPECT_TRUE(bank_rows("D2/31/2024\n^\nPShop\n^\n").at(0).payee.has_value());
  EXPECT_EQ(1u, bank_rows("D2/31/2024\n^\nPShop\n^\n").size());
  // A payee is reason enough to keep a row, so here the bad date is merely left empty.
  EXPECT_EQ(std::nullopt, bank_rows("D2024-13-45\nPShop\n^\n").at(0).date);
}

// The part after "/" is a class and is cut off. A transfer needs the brackets to enclose the whole
// value: "[Savings]/Class" keeps "[Savings]" as its category but is not marked as one. A bare L
// line gives an empty category, not a missing one.
TEST(ParseQif, CategoryLinesAndTransfers) {
  const auto rows = bank_rows(
      "PA\nLFood:Groceries/Business\n^\nPB\nL[Savings]\n^\nPC\nL[Savings]/Class\n^\nPD\nL/Class\n^\nPE\nL\n^\n");
  ASSERT_EQ(5u, rows.size());
  EXPECT_EQ("Food:Groceries", rows[0].category);
  EXPECT_FALSE(rows[0].is_transfer);
  EXPECT_EQ("[Savings]", rows[1].category);
  EXPECT_TRUE(rows[1].is_transfer);
  EXPECT_EQ("Savings", rows[1].extras().transfer_target);
  EXPECT_EQ("[Savings]", rows[2].category);
  EXPECT_FALSE(rows[2].is_transfer);
  EXPECT_EQ("", rows[3].category);
  EXPECT_EQ("", rows[4].category);
}

// Letter case and a trailing blank do not matter, but the mark must be a single known character.
// "C**" and a letter outside ASCII both fall back to "uncleared".
TEST(ParseQif, ClearedWords) {
  const struct {
    const char* line;
    const char* word;
  } cases[] = {
      {"C*", "cleared"}, {"Cc ", "cleared"}, {"CC", "cleared"}, {"Cx", "reconciled"}, {"CR", "reconciled"},
      {"C", "uncleared"}, {"C?", "uncleared"}, {"C**", "uncleared"}, {"C\xC3\xA9", "uncleared"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.word, bank_rows(std::string("PX\n") + c.line + "\n^\n").at(0).cleared) << c.line;
  }
}

// "$" finishes a split, and so does the next S line, which is why "SA, SB, $1" gives A without an
// amount and B with 1. "^" does not: a split still open there is dropped. A memo written before
// the S line is not carried over to it, while a memo followed directly by "$" makes a split
// without a category.
TEST(ParseQif, SplitLines) {
  const struct {
    // The expected values stand in the order category, memo, amount, transfer flag, transfer
    // target.
    const char* records;
    std::vector<ParsedSplit> splits;
  } cases[] = {
      {"PX\nSFood\nEm1\n$-5\nS[Checking]\n$2\n^\n",
       {{"Food", "m1", -5, false, std::nullopt}, {"[Checking]", std::nullopt, 2, true, "Checking"}}},
      {"PX\nSA\nSB\n$1\n^\n", {{"A", std::nullopt, std::nullopt, false, std::nullopt}, {"B", std::nullopt, 1, false, std::nullopt}}},
      {"PX\nSA\nEm\n^\n", {}},
      {"PX\nSFood/Business\n$x\n^\n", {{"Food", std::nullopt, std::nullopt, false, std::nullopt}}},
      {"PX\nS[Savings]/Class\n$1\n^\n", {{"[Savings]", std::nullopt, 1, false, std::nullopt}}},
      {"PX\nEearly\nSA\n$1\n^\n", {{"A", std::nullopt, 1, false, std::nullopt}}},
      {"PX\nEonly\n$3\n^\n", {{std::nullopt, "only", 3, false, std::nullopt}}},
  };
  for (const auto& c : cases) {
    const auto rows = bank_rows(c.records);
    ASSERT_EQ(1u, rows.size()) << c.records;
    const auto& got = rows[0].splits;
    ASSERT_EQ(c.splits.size(), got.size()) << c.records;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(c.splits[i].category, got[i].category) << c.records << " #" << i;
      EXPECT_EQ(c.splits[i].memo, got[i].memo) << c.records << " #" << i;
      EXPECT_EQ(c.splits[i].amount, got[i].amount) << c.records << " #" << i;
      EXPECT_EQ(c.splits[i].is_transfer, got[i].is_transfer) << c.records << " #" << i;
      EXPECT_EQ(c.splits[i].transfer_target, got[i].transfer_target) << c.records << " #" << i;
    }
  }
  // "L--Split--" on a row with split lines names no category; without lines it stays.
  const auto noise = bank_rows("PX\nL--Split--\nSFood\n$-5\n^\nPY\nL--Split--/x\n^\nPZ\nSA\n$1\nL--Split--\n^\n");
  ASSERT_EQ(3u, noise.size());
  EXPECT_EQ(std::nullopt, noise[0].category);
  EXPECT_EQ("--Split--", noise[1].category);
  EXPECT_EQ(std::nullopt, noise[2].category);
  // A header while a split is open ends the record and drops the split.
  const QifParseResult r = parsed("!Type:Bank\nPX\nSOpen\n!Type:Bank\nPY\n$1\n^\n");
  ASSERT_EQ(2u, r.accounts.size());
  EXPECT_TRUE(r.accounts[0].transactions.at(0).splits.empty());
  ASSERT_EQ(1u, r.accounts[1].transactions.at(0).splits.size());
  EXPECT_EQ(std::nullopt, r.accounts[1].transactions[0].splits[0].category);
}

// The name is matched exactly, letter case included. "acme corp" finds no entry, so the name as
// written serves as the security in place of the symbol.
TEST(ParseQif, SecuritiesNameTheSymbolOfTransactions) {
  const QifParseResult r = parsed(
      "!Type:Security\nNAcme Corp\nSACME\nTStock\n^\nNNo Symbol\n^\n!Type:Invst\nD1/5/24\nNBuy\nYAcme Corp\n^\n"
      "D1/6/24\nNBuy\nYacme corp\n^\n");
  const auto& rows = r.accounts.at(0).transactions;
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("ACME", rows[0].extras().security);
  EXPECT_EQ("Acme Corp", rows[0].extras().security_name);
  EXPECT_EQ("acme corp", rows[1].extras().security);
}

TEST(ParseQif, CategoryDefinitions) {
  const QifParseResult r = parsed(
      "!Type:Cat\nNAuto:Fuel\nE\nT\n^\nNSalary\nE\nI\n^\nN[Account]\n^\nN  \n^\nNPlain\n^\nN Rent \nTyes\n");
  ASSERT_EQ(4u, r.categories.size());
  EXPECT_TRUE(r.accounts.empty());
  EXPECT_EQ("Auto:Fuel", r.categories[0].path);
  EXPECT_TRUE(r.categories[0].tax_relevant);
  EXPECT_EQ("expense", r.categories[0].category_type);
  EXPECT_EQ("income", r.categories[1].category_type);
  EXPECT_EQ(std::nullopt, r.categories[2].category_type);
  EXPECT_EQ("Plain", r.categories[2].path);
  EXPECT_EQ("Rent", r.categories[3].path);
  EXPECT_TRUE(r.categories[3].tax_relevant);
  // The last record, open at the end of the file, is finished there.
  const QifParseResult open = parsed("!Type:Cat\nN Rent \nT\n");
  ASSERT_EQ(1u, open.categories.size());
  EXPECT_EQ("Rent", open.categories[0].path);
  EXPECT_TRUE(open.categories[0].tax_relevant);
}

// The first field is the symbol and the last the date, with the price in between, so
// "ACME,1,234.50,1/5/24" is a price of 1234.5. Fractions work alone and after a whole number: "12
// 1/2" is 12.5 and "3/8" is 0.375. A zero denominator or an impossible date drops the line with a
// warning.
TEST(ParseQif, PriceLines) {
  // The bank section with one payee is needed, since a text with prices alone would be refused.
  const QifParseResult r = parsed(
      "!Type:Bank\nPX\n^\n!Type:Prices\n"
      "\"ACME\",12.5,\" 1/ 5'24\"\n"
      "ACME,1,234.50,1/5/24\n"
      "^\n"
      "ACME,12 1/2,1/5/24\n"
      "ACME,3/8,1/5/24\n"
      "ACME,12 1/0,1/5/24\n"
      "ACME,abc,1/5/24\n"
      "ACME,12.5\n"
      "ACME,12.5,2/31/24\n"
      "\"\",1,1/5/24\n"
      ",,1/5/24\n"
      "!Type:Prices\n"
      "B,7,1/5/24\n"
      "C,7 8 9,1/5/24\n");
  ASSERT_EQ(6u, r.prices.size());
  const double expected[] = {12.5, 1234.5, 12.5, 0.375, 1, 7};
  const std::vector<std::size_t> at = {0, 1, 2, 3, 4, 5};
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_DOUBLE_EQ(expected[i], r.prices[at[i]].price) << i;
  EXPECT_EQ("ACME", r.prices[0].symbol);
  EXPECT_EQ("2024-01-05", r.prices[0].date);
  EXPECT_EQ("", r.prices[4].symbol);
  EXPECT_EQ("B", r.prices[5].symbol);
  // Row numbers count price lines, not "^" or headers, and run on across sections. "12 1/0" is row
  // 5 although a "^" stands before it, and C in the second section is row 12. The symbol is left
  // out of the warning when it is empty or the line has too few fields.
  EXPECT_EQ((std::vector<std::string>{
                "Row 5 in prices: unparseable price for ACME, skipped",
                "Row 6 in prices: unparseable price for ACME, skipped",
                "Row 7 in prices: unparseable price, skipped",
                "Row 8 in prices: unparseable price for ACME, skipped",
                "Row 10 in prices: unparseable price, skipped",
                "Row 12 in prices: unparseable price for C, skipped",
            }),
            r.price_warnings);
}

// Every QIF file of the sample corpus reads: rows, or the parser's refusal.
TEST(ParseQif, ReadsEverySampleFile) {
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "qif";
  // Has to be an ASSERT before the loop, because the iterator throws when the directory does not
  // exist.
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  std::size_t files = 0;
  std::size_t with_rows = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra brackets around the first iterator keep the line from being read as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = import_text::decode_file_bytes(bytes);
    ++files;
    const Result<QifParseResult> r = parse_qif(text);
    if (!r.ok()) {
      const std::string e = r.error().display();
      // Not each sample holds something to import, so a refusal is fine as long as it is one of
      // the two known ones.
      EXPECT_TRUE(e == "Parse error: No transactions or categories found in this QIF file" ||
                  e == "Parse error: This doesn't look like a QIF file. No !Type or !Account sections were found")
          << entry.path() << ": " << e;
      continue;
    }
    std::size_t rows = 0;
    for (const QifAccount& a : r->accounts) rows += a.transactions.size();
    EXPECT_TRUE(rows > 0 || !r->categories.empty() || !r->accounts.empty()) << entry.path();
    with_rows += rows > 0;
  }
  // Without these two bounds an empty directory, or a parser that refused each file, would pass.
  // With 20 files at least 10 have to yield rows.
  EXPECT_GE(files, 20u);
  EXPECT_GE(with_rows, files / 2);
}

}  // namespace
}  // namespace quillora::services::qif_parser
