/*
 * Checks how OFX bank downloads are read, from single steps up to whole files: splitting text into
 * tokens, finding the body behind its headers, reading dates and amounts, then parse_ofx on
 * complete documents. Small builders assemble those documents from rows and statements, leaving
 * out the closing tags of leaves as SGML does, and the tests compare the resulting OfxStatement
 * field by field. The corpus test holds a directory of sample files to a table of expected
 * contents, so a file added or removed there needs a matching change in the table.
 */
#include "services/import/ofx/parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/result_text.h"
#include "test_paths.h"

namespace quillora::services::ofx {
namespace {

using quillora::testing::error_text;

// These three shorten the token tables below. They store the name as given, so an expected tag has
// to be written in upper case, the form the tokenizer gives "<a>" and "<memo />".
OfxToken open(std::string name) { return {OfxTokenKind::kOpen, std::move(name)}; }
OfxToken close(std::string name) { return {OfxTokenKind::kClose, std::move(name)}; }
OfxToken text(std::string t) { return {OfxTokenKind::kText, std::move(t)}; }

// Attributes, comments, processing instructions and declarations leave no token, and a
// self-closing tag gives an open and a close. Plain text and CDATA that touch become one text
// token, trimmed at both ends, non-breaking spaces included: "AT<![CDATA[&]]>T &amp; co" gives
// "AT&T & co". References are decoded once and not inside CDATA, so "&amp;lt;" ends as "&lt;".
// Numeric and unknown references, and "&amp" without its semicolon, stay as written.
TEST(OfxTokenizer, ReadsTagsTextAndReferences) {
  struct Case {
    std::string body;
    std::vector<OfxToken> tokens;
  } cases[] = {
      {"<OFX><a>x</a></OFX>", {open("OFX"), open("A"), text("x"), close("A"), close("OFX")}},
      {"<!-- note --><?pi x?><!DOCTYPE ofx><X>", {open("X")}},
      {"< stmttrn  id=\"1\" >", {open("STMTTRN")}},
      {"</ name >", {close("NAME")}},
      {"<BR/>", {open("BR"), close("BR")}},
      {"<memo />", {open("MEMO"), close("MEMO")}},
      {"<M><![CDATA[ a<b>&amp; ]]></M>", {open("M"), text("a<b>&amp;"), close("M")}},
      {"<M>AT<![CDATA[&]]>T &amp; co", {open("M"), text("AT&T & co")}},
      {"<M><![CDATA[]]></M>", {open("M"), close("M")}},
      {"<M><![CDATA[cut <TRNAMT>1", {open("M"), text("cut <TRNAMT>1")}},
      {"\r\n\t<A>\f \xC2\xA0hi there\xC2\xA0 \r\n", {open("A"), text("hi there")}},
      {"<NAME>AT&amp;T", {open("NAME"), text("AT&T")}},
      {"<M>&amp;lt;", {open("M"), text("&lt;")}},
      {"<M>O&#39;Neil &copy;", {open("M"), text("O&#39;Neil &copy;")}},
      {"<M>&lt;&gt;&quot;&apos;&", {open("M"), text("<>\"'&")}},
      {"<M>a &amp b", {open("M"), text("a &amp b")}},
      {"", {}},
  };
  // The ASSERT has to come before *r, since a failed result holds no token list to compare.
  for (const auto& c : cases) {
    auto r = tokenize_ofx(c.body);
    ASSERT_TRUE(r.ok()) << c.body;
    EXPECT_EQ(*r, c.tokens) << c.body;
  }
}

// A "<" with no ">" before the end of the text is an error even as the very last character, and a
// tag holding just blanks counts as empty. Either one fails the whole text instead of returning
// the tokens read so far.
TEST(OfxTokenizer, RefusesUnterminatedAndEmptyTags) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"<OFX", "Parse error: OFX: unterminated tag"},
      {"<OFX><NAME>x<", "Parse error: OFX: unterminated tag"},
      {"<OFX><>", "Parse error: OFX: empty tag"},
      {"<OFX>< \t >", "Parse error: OFX: empty tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(tokenize_ofx(c.body)), c.error) << c.body;
}

// A header block ends at a blank line or, when there is none, at the first tag. In the third case
// the body therefore starts at <OFX>, and the blank line further down stays part of it. Text whose
// header or declaration has no end comes back whole, as does one with a lower-case "ofxheader".
// After an OFXHEADER block a following <?xml?> is left in the body.
TEST(OfxPreamble, FindsTheBodyAfterHeadersAndDeclarations) {
  struct Case {
    std::string text;
    std::string body;
  } cases[] = {
      {"OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX>", "<OFX>"},
      {"  \n OFXHEADER:100\nDATA:OFXSGML\n\n\n  <OFX>", "<OFX>"},
      {"OFXHEADER:100\r\nDATA:OFXSGML\r\n<OFX>\r\n<A>1\r\n\r\n<B>", "<OFX>\r\n<A>1\r\n\r\n<B>"},
      {"OFXHEADER:100\r\nVERSION:102", "OFXHEADER:100\r\nVERSION:102"},
      {"<?xml version=\"1.0\"?>\n<?OFX OFXHEADER=\"200\"?>  \n<OFX>", "<OFX>"},
      {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""},
      {"ofxheader:100\n\n<OFX>", "ofxheader:100\n\n<OFX>"},
      {"OFXHEADER:100\n\n<?xml?><OFX>", "<?xml?><OFX>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ofx_body(c.text), c.body) << c.text;
}

TEST(OfxParse, RefusesMoneyOfcFiles) {
  std::string lines8;
  for (int i = 0; i < 8; ++i) lines8 += "X:" + std::to_string(i) + "\r\n";
  std::string lines16;
  for (int i = 0; i < 16; ++i) lines16 += "\n";
  // Built from the parser's own constant, so rewording the refusal needs no change here; the
  // "Parse error: " prefix is still checked.
  const std::string refused = "Parse error: " + std::string(kOfcRefusal);
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {lines8 + "OFCHEADER:100\r\n<OFX></OFX>", refused},
      {"  ofcheader:100\n<OFX></OFX>", refused},
      {"<OFC><ACCTSTMT>", refused},
      {"\n\n<ofc\n>", refused},
      {"<?xml?><OfC>", refused},
      {"<OFX>" + lines16 + "OFCHEADER:100\n", ""},
      {"<OFCX><OFX></OFX>", ""},
      {"OFCHEADE\n<OFX>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(parse_ofx(c.text)), c.error) << c.text;
}

// The element name must match exactly, so <OFXX> does not count, and a good header does not make
// up for a missing element.
TEST(OfxParse, FailsWithoutAnOfxElement) {
  for (std::string t : {"", "   ", "hello", "<OFXX></OFXX>", "OFXHEADER:100\n\n<BANK>"}) {
    EXPECT_EQ(error_text(parse_ofx(t)), "Parse error: OFX: expected <OFX> not found") << t;
  }
  // With <OFX> present but the markup broken, the tokenizer's own message comes through instead of
  // the one about the missing element.
  EXPECT_EQ(error_text(parse_ofx("<OFX><>")), "Parse error: OFX: empty tag");
  EXPECT_EQ(error_text(parse_ofx("<OFX")), "Parse error: OFX: unterminated tag");
}

// Whatever follows the eight digits is ignored, the time zone included:
// "20240115120000.000[-5:EST]" stays on 15 January and is not shifted to UTC. Blanks around the
// value are allowed.
TEST(OfxDate, TakesTheFirstEightDigitsOfACalendarDate) {
  struct Good {
    std::string in;
    std::string out;
  } good[] = {
      {"20240115", "2024-01-15"},
      {"20240115120000.000[-5:EST]", "2024-01-15"},
      {"  20240229093000 ", "2024-02-29"},
      {"20001231235959[0:GMT]", "2000-12-31"},
      {"20180804093914:014", "2018-08-04"},
  };
  for (const auto& c : good) {
    auto r = parse_ofx_date(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // Eight digits are not enough, the day has to exist: 29 February passes for 2024 above and fails
  // for 2023 here, and year 0 is refused. The message quotes the value after trimming, so "
  // 2024-01-15 " is reported without its blanks.
  struct Bad {
    std::string in;
    std::string error;
  } bad[] = {
      {"20120231", "Parse error: Bad OFX date: 20120231"},
      {"20230229", "Parse error: Bad OFX date: 20230229"},
      {"20241345", "Parse error: Bad OFX date: 20241345"},
      {"00000101", "Parse error: Bad OFX date: 00000101"},
      {" 2024-01-15 ", "Parse error: Bad OFX date: 2024-01-15"},
      {"2024011", "Parse error: Bad OFX date: 2024011"},
      {"****", "Parse error: Bad OFX date: ****"},
      {"", "Parse error: Bad OFX date: "},
  };
  for (const auto& c : bad) EXPECT_EQ(error_text(parse_ofx_date(c.in)), c.error) << c.in;
}

// A comma is read as the decimal sign when it is the only separator, so "1,234" is 1.234 here,
// whereas the QIF reader takes the same text as 1234. Thousands separators are therefore refused
// rather than guessed at.
TEST(OfxAmount, ReadsDecimalPointsAndOneDecimalComma) {
  struct Good {
    std::string in;
    double out;
  } good[] = {
      {"12", 12},        {"-45.54", -45.54}, {" +1.5 ", 1.5},   {".5", 0.5},   {"5.", 5},
      {"1e3", 1000},     {"-2.5E-1", -0.25}, {"-3,34", -3.34},  {"635,50", 635.5},
      {"+0,5", 0.5},     {"1,234", 1.234},   {"-0", 0},
  };
  for (const auto& c : good) {
    auto r = parse_ofx_amount(c.in);
    ASSERT_TRUE(r.has_value()) << c.in;
    // EXPECT_DOUBLE_EQ allows for rounding in the last places and treats -0 and 0 as equal, which
    // the "-0" case relies on.
    EXPECT_DOUBLE_EQ(*r, c.out) << c.in;
  }
  // A decimal comma needs a digit on both sides: "12," and ",5" fail although "5." and ".5" pass.
  // The words "inf" and "nan", hexadecimal and a value too large for a double such as 1e999 are no
  // amounts either. The function returns an empty optional and no message, so the caller has to
  // decide what a bad amount means.
  for (std::string bad : {"", "-", ".", "$120", "1,234.56", "1.234,56", "1,2,3", "12,", ",5", "1 000", "inf",
                          "nan", "1e999", "1e", "0x10", "--1", "12-"}) {
    EXPECT_FALSE(parse_ofx_amount(bad).has_value()) << bad;
  }
}

// In this SGML form a leaf such as <CODE>0 has no closing tag and ends where the next tag starts,
// while aggregates such as STMTTRN are closed. The second row has no NAME and no CHECKNUM, so that
// absent fields are covered too.
constexpr std::string_view kSgml =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n"
    "<OFX>\r\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO<MESSAGE>OK</STATUS>"
    "<DTSERVER>20240120</SONRS></SIGNONMSGSRSV1>\r\n"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>\r\n"
    "<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>1234<ACCTTYPE>CHECKING</BANKACCTFROM>\r\n"
    "<BANKTRANLIST><DTSTART>20240101<DTEND>20240131\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240115120000.000[-5:EST]<TRNAMT>-12.50<FITID>A1"
    "<NAME>AT&amp;T<MEMO>phone<CHECKNUM>101</STMTTRN>\r\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240116<TRNAMT>20<FITID>A2<MEMO>pay</STMTTRN>\r\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>100.25<DTASOF>20240131</LEDGERBAL>"
    "<AVAILBAL><BALAMT>90<DTASOF>20240131</AVAILBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";

// Holds the same account, rows, balances and status as kSgml, but in lower case and with each leaf
// closed. Change a value that expect_sample checks in one of the two and the other has to follow.
constexpr std::string_view kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\"?>\n"
    "<ofx><signonmsgsrsv1><sonrs><status><code>0</code><severity>INFO</severity><message>OK</message></status>"
    "</sonrs></signonmsgsrsv1><bankmsgsrsv1><stmttrnrs><status><code>0</code><severity>INFO</severity></status>"
    "<stmtrs><curdef>USD</curdef><bankacctfrom><acctid>1234</acctid></bankacctfrom><banktranlist>"
    "<stmttrn><trntype>DEBIT</trntype><dtposted>20240115</dtposted><trnamt>-12.50</trnamt><fitid>A1</fitid>"
    "<name>AT&amp;T</name><memo>phone</memo><checknum>101</checknum></stmttrn>"
    "<stmttrn><trntype>CREDIT</trntype><dtposted>20240116</dtposted><trnamt>20</trnamt><fitid>A2</fitid>"
    "<memo>pay</memo></stmttrn></banktranlist>"
    "<ledgerbal><balamt>100.25</balamt><dtasof>20240131</dtasof></ledgerbal>"
    "<availbal><balamt>90</balamt><dtasof>20240131</dtasof></availbal></stmtrs></stmttrnrs></bankmsgsrsv1></ofx>";

// Shared by both sample forms. It returns void because the ASSERT macros need that, and a failed
// one leaves just this function, so the calling test still runs on.
void expect_sample(const OfxStatement& s) {
  EXPECT_EQ(s.account_id, "1234");
  EXPECT_EQ(s.currency, "USD");
  ASSERT_EQ(s.transactions.size(), 2u);
  const auto& a = s.transactions[0];
  EXPECT_EQ(a.fitid, "A1");
  EXPECT_EQ(a.date, "2024-01-15");
  EXPECT_EQ(a.amount, -12.5);
  EXPECT_EQ(a.trn_type, "DEBIT");
  EXPECT_EQ(a.name, "AT&T");
  EXPECT_EQ(a.memo, "phone");
  EXPECT_EQ(a.check_number, "101");
  const auto& b = s.transactions[1];
  EXPECT_EQ(b.date, "2024-01-16");
  EXPECT_EQ(b.amount, 20);
  // An element that is absent gives nullopt. One that is present but empty gives "", as later
  // tests show, and the two must stay distinct.
  EXPECT_EQ(b.name, std::nullopt);
  EXPECT_EQ(b.check_number, std::nullopt);
  EXPECT_EQ(s.ledger_balance, 100.25);
  EXPECT_EQ(s.ledger_balance_date, "2024-01-31");
  EXPECT_EQ(s.available_balance, 90);
  // The sample has two STATUS blocks, both with code 0. The second brings no MESSAGE, so the "OK"
  // of the signon one remains.
  EXPECT_EQ(s.status_code, 0);
  EXPECT_EQ(s.status_severity, "INFO");
  EXPECT_EQ(s.status_message, "OK");
  // The rows are reachable twice: in one list for the whole file and again under the statement
  // they belong to.
  ASSERT_EQ(s.statements.size(), 1u);
  EXPECT_EQ(s.statements[0].account_id, "1234");
  EXPECT_EQ(s.statements[0].transactions.size(), 2u);
  EXPECT_FALSE(s.has_investment_statement);
  EXPECT_EQ(s.dropped_transactions, 0u);
}

TEST(OfxParse, SgmlAndXmlGiveTheSameStatement) {
  auto sgml = parse_ofx(kSgml);
  ASSERT_TRUE(sgml.ok()) << sgml.error().display();
  expect_sample(*sgml);
  auto xml = parse_ofx(kXml);
  ASSERT_TRUE(xml.ok()) << xml.error().display();
  expect_sample(*xml);
}

// Uses EXPECT because a function with a return value cannot use ASSERT. After a failure the caller
// gets an empty statement, so tests check the number of rows before they index into them.
OfxStatement parsed(std::string_view text) {
  auto r = parse_ofx(text);
  EXPECT_TRUE(r.ok()) << error_text(r);
  return r.ok() ? *r : OfxStatement{};
}

// The last field may be left open, since the closing tag added here ends it.
std::string stmttrn(std::string_view fields) { return "<STMTTRN>" + std::string(fields) + "</STMTTRN>"; }

// Wraps the rows in the full chain of aggregates a bank statement needs. ACCTID is always written,
// so an empty acct means an empty element, not a missing one.
std::string bank(std::string_view acct, std::string_view rows) {
  return "<BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>" + std::string(acct) +
         "</BANKACCTFROM><BANKTRANLIST>" + std::string(rows) + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1>";
}

// A row is kept when its FITID is present, its date exists and its first TRNAMT can be read. An
// empty FITID is enough. A bad first amount is not rescued by a good second one, and a NAME inside
// PAYEE does not become the name of the row.
TEST(OfxParse, DropsRowsWithoutFitidDateOrReadableAmount) {
  std::string rows = stmttrn("<DTPOSTED>20240101<TRNAMT>1<FITID>ok1") +
                     stmttrn("<DTPOSTED>20240101<TRNAMT>1") +                      // no FITID
                     stmttrn("<DTPOSTED>20240101<TRNAMT>1,234.56<FITID>x") +       // thousands
                     stmttrn("<DTPOSTED>2024-01-15<TRNAMT>1<FITID>x") +            // dashes
                     stmttrn("<DTPOSTED>20120231<TRNAMT>1<FITID>x") +              // no such day
                     stmttrn("<DTPOSTED></DTPOSTED><TRNAMT>1<FITID>x") +           // empty date
                     stmttrn("<DTPOSTED>20240101<TRNAMT>bad<TRNAMT>1<FITID>x") +   // first TRNAMT decides
                     stmttrn("<DTPOSTED>20240102<TRNAMT>-3,34<FITID><NAME>") +     // decimal comma, empty FITID
                     stmttrn("<DTPOSTED>20240103<TRNAMT>5<FITID>p<PAYEE><NAME>Inner</PAYEE><SIC>5411");
  auto s = parsed("<OFX>" + bank("9", rows) + "</OFX>");
  // Nine rows go in: "ok1", the one with the decimal comma and "p" stay, the other six are counted
  // as dropped.
  ASSERT_EQ(s.transactions.size(), 3u);
  EXPECT_EQ(s.transactions[0].fitid, "ok1");
  EXPECT_EQ(s.transactions[1].amount, -3.34);
  EXPECT_EQ(s.transactions[1].fitid, "");
  EXPECT_EQ(s.transactions[1].name, "");
  EXPECT_EQ(s.transactions[2].name, std::nullopt);
  EXPECT_EQ(s.dropped_transactions, 6u);
}

// Four rows A1..A4 with `between` written after row `after` (1-based; 0: in
// row 2, right after its DTUSER). SGML leaves out the leaves' closing tags.
std::string four_rows(std::string_view between, int after) {
  std::string rows;
  // Row i gets the date 2024010i, the amount -i.50 and the FITID Ai, so row 2 is A2 with -2.50.
  // With after = -1 neither condition below can hold and the text in between is not written at
  // all.
  for (int i = 1; i <= 4; ++i) {
    std::string fields = "<TRNTYPE>DEBIT<DTPOSTED>2024010" + std::to_string(i) + "<DTUSER>2024010" +
                         std::to_string(i) + (after == 0 && i == 2 ? std::string(between) : "") +
                         "<TRNAMT>-" + std::to_string(i) + ".50<FITID>A" + std::to_string(i) + "<NAME>Shop";
    rows += stmttrn(fields);
    if (after == i) rows += between;
  }
  return rows;
}

std::vector<std::string> fitids(const OfxStatement& s) {
  std::vector<std::string> out;
  for (const auto& t : s.transactions) out.push_back(t.fitid);
  return out;
}

// A closing tag ends something just when it names an aggregate that is open at that point.
// </STMTRS> after row 2 therefore ends the statement, and rows 3 and 4, now outside it, count as
// dropped. Unknown closing tags, closing tags of leaves already ended and empty elements leave the
// rows around them alone.
TEST(OfxParse, StrayAndEmptyElementsEndNothing) {
  const std::vector<std::string> all = {"A1", "A2", "A3", "A4"};
  struct Case {
    std::string rows;
    std::vector<std::string> fitids;
    size_t dropped = 0;
  } cases[] = {
      {four_rows("", -1), all},
      {four_rows("</DTPOSTED>", 0), all},                // a leaf's closing tag after another leaf
      {four_rows("</FOO>", 2), all},                     // an unknown closing tag between rows
      {four_rows("</STMTRS>", 2), {"A1", "A2"}, 2},      // an enclosing aggregate's closing tag does end
      {four_rows("<MEMO/><NAME/>", 0), all},             // empty elements
      {four_rows("<MEMO /><X/>", 1), all},
      {four_rows("<PAYEE><ADDR1></FOO><ADDR2>x</PAYEE>", 0), all},  // stray and empty inside a skipped aggregate
      {four_rows("<BANKACCTFROM></BANKACCTFROM>", 0), all},
      {four_rows("<STMTTRN><TRNAMT>1</STMTTRN>", 2), all, 1},       // a row without a date is counted
      {four_rows("<INVPOS><STMTTRN><FITID>x</STMTTRN></INVPOS>", 3), all, 1},  // misplaced rows too
  };
  for (const auto& c : cases) {
    auto s = parsed("<OFX>" + bank("9", c.rows) + "</OFX>");
    EXPECT_EQ(fitids(s), c.fitids) << c.rows;
    EXPECT_EQ(s.dropped_transactions, c.dropped) << c.rows;
    // Stray tags are not a sign of a truncated file, not even the early </STMTRS>, as </OFX> still
    // arrives.
    EXPECT_FALSE(s.cut_short) << c.rows;
  }
  auto empty = parsed("<OFX>" + bank("9", four_rows("<MEMO/><NAME/>", 0)) + "</OFX>");
  ASSERT_EQ(empty.transactions.size(), 4u);
  EXPECT_EQ(empty.transactions[1].memo, "");
  EXPECT_EQ(empty.transactions[1].name, "");  // the first NAME given, the empty one, is kept
  // The same holds between message sets: </FOO> after the first bank leaves OFX open, so the
  // second bank is read as well.
  auto stray = parsed("<OFX>" + bank("9", stmttrn("<DTPOSTED>20240101<TRNAMT>1<FITID>a")) + "</FOO>" +
                      bank("8", stmttrn("<DTPOSTED>20240101<TRNAMT>2<FITID>b")) + "</OFX>");
  EXPECT_EQ(fitids(stray), (std::vector<std::string>{"a", "b"}));
}

// Tags inside CDATA are plain characters, so the </MEMO> and <TRNAMT> in the first row's memo
// neither end the memo nor change the amount. In the second row each repeated field comes after a
// good one and is ignored, which keeps -1.00 from turning into -999.
TEST(OfxParse, CdataIsTextAndTheFirstFieldIsKept) {
  auto s = parsed(
      "<?xml version=\"1.0\"?><OFX>" +
      bank("9",
           "<STMTTRN><DTPOSTED>20240101</DTPOSTED><TRNAMT><![CDATA[-4.25]]></TRNAMT><FITID>c1</FITID>"
           "<NAME><![CDATA[Fish & Chips <Ltd>]]></NAME><MEMO><![CDATA[note</MEMO><TRNAMT>-999</TRNAMT>]]></MEMO>"
           "</STMTTRN>"
           "<STMTTRN><DTPOSTED>20240102<TRNAMT>-1.00<FITID>c2<MEMO>x</MEMO><TRNAMT>-999<DTPOSTED>20990101"
           "<FITID>other</STMTTRN>") +
      "</OFX>");
  ASSERT_EQ(s.transactions.size(), 2u);
  EXPECT_EQ(s.transactions[0].amount, -4.25);
  EXPECT_EQ(s.transactions[0].name, "Fish & Chips <Ltd>");
  EXPECT_EQ(s.transactions[0].memo, "note</MEMO><TRNAMT>-999</TRNAMT>");
  EXPECT_EQ(s.transactions[1].amount, -1.0);
  EXPECT_EQ(s.transactions[1].date, "2024-01-02");
  EXPECT_EQ(s.transactions[1].fitid, "c2");
}

// A row counts once its </STMTTRN> has been seen. Without that rule the first case would import
// "-123", a readable but wrong amount cut from -1234.56.
TEST(OfxParse, ACutFileSaysSoAndCountsTheRowItEndsIn) {
  std::string rows;
  for (int i = 0; i < 10; ++i) {
    rows += stmttrn("<DTPOSTED>20240101<TRNAMT>-1234.56<FITID>r" + std::to_string(i) + "<NAME>Shop");
  }
  const std::string whole = "<OFX>" + bank("9", rows) + "</OFX>";
  EXPECT_FALSE(parsed(whole).cut_short);
  // The FITIDs run from r0 to r9, so "r4" lies in the fifth row and the next <STMTTRN> opens the
  // sixth.
  const size_t sixth = whole.find("<STMTTRN>", whole.find("r4"));
  struct Case {
    size_t length;
    size_t kept;
    // The row the text breaks off in is counted here, so that the user can be told of it. Once the
    // text stops between rows the count is 0 and cut_short alone reports the loss.
    size_t dropped;
  } cases[] = {
      {whole.find("-1234.56", sixth) + 4, 5, 1},        // inside the sixth row's amount: "-123"
      {whole.find("</STMTTRN>", sixth), 5, 1},          // after its last field, before its closing tag
      {whole.find("</STMTTRN>", sixth) + 10, 6, 0},     // right after a row
      {whole.find("</BANKTRANLIST>"), 10, 0},
  };
  for (const auto& c : cases) {
    auto s = parsed(std::string_view(whole).substr(0, c.length));
    EXPECT_EQ(s.transactions.size(), c.kept) << c.length;
    EXPECT_EQ(s.dropped_transactions, c.dropped) << c.length;
    EXPECT_TRUE(s.cut_short) << c.length;
  }
  // Ending right before </OFX> loses nothing and is not called cut short.
  EXPECT_FALSE(parsed(std::string_view(whole).substr(0, whole.size() - 6)).cut_short);
}

// The flat list joins the rows of both statements in file order, while the account and balance at
// the top level are those of the card statement, the later of the two. Code that needs to know
// which account a row belongs to has to go through statements.
TEST(OfxParse, KeepsEachStatementOfAFileApart) {
  std::string card =
      "<CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CCACCTFROM><ACCTID>C2</CCACCTFROM><BANKTRANLIST>" +
      stmttrn("<DTPOSTED>20240105<TRNAMT>-7<FITID>c1") +
      "</BANKTRANLIST><LEDGERBAL><BALAMT>-7<DTASOF>bad</LEDGERBAL></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1>";
  auto s = parsed("<OFX>" + bank("B1", stmttrn("<DTPOSTED>20240101<TRNAMT>1<FITID>b1") +
                                           stmttrn("<DTPOSTED>20240102<TRNAMT>2<FITID>b2")) +
                  card + "</OFX>");
  ASSERT_EQ(s.transactions.size(), 3u);
  EXPECT_EQ(s.transactions[0].fitid, "b1");
  EXPECT_EQ(s.transactions[2].fitid, "c1");
  EXPECT_EQ(s.account_id, "C2");
  EXPECT_EQ(s.ledger_balance, -7);
  // DTASOF is "bad" in the card statement. The unreadable date is left empty and the balance of -7
  // beside it is still kept.
  EXPECT_EQ(s.ledger_balance_date, std::nullopt);
  ASSERT_EQ(s.statements.size(), 2u);
  EXPECT_EQ(s.statements[0].account_id, "B1");
  EXPECT_EQ(s.statements[0].transactions.size(), 2u);
  EXPECT_EQ(s.statements[1].account_id, "C2");
  EXPECT_EQ(s.statements[1].transactions.size(), 1u);
}

// An account aggregate with an empty ACCTID gives "", a statement with no account at all gives
// nullopt. The statement is listed in either case, even without rows.
TEST(OfxParse, AccountIdIsPresentEvenWhenEmpty) {
  EXPECT_EQ(parsed("<OFX>" + bank("", "") + "</OFX>").account_id, "");
  auto none = parsed("<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
  EXPECT_EQ(none.account_id, std::nullopt);
  ASSERT_EQ(none.statements.size(), 1u);
  EXPECT_EQ(none.statements[0].account_id, std::nullopt);
}

// signon and statement_status place a STATUS in the two spots the parser reads it from, so that a
// case can combine them.
std::string signon(std::string_view status) {
  return "<SIGNONMSGSRSV1><SONRS><STATUS>" + std::string(status) + "</STATUS></SONRS></SIGNONMSGSRSV1>";
}
std::string statement_status(std::string_view status) {
  return "<BANKMSGSRSV1><STMTTRNRS><STATUS>" + std::string(status) + "</STATUS></STMTTRNRS></BANKMSGSRSV1>";
}

// A status with an error replaces one without, whichever comes first, and brings its own fields:
// the signon "OK" is not mixed into code 2000. Between two statuses with code 0 the later one
// overrides field by field, hence "WARN" from the second and "OK" from the first. A code that is
// empty or no number is passed over, as is 2147483648, one more than an int32_t can hold.
TEST(OfxParse, ReportsTheStatusThatCarriedAnError) {
  struct Case {
    std::string body;
    std::optional<int32_t> code;
    std::optional<std::string> severity;
    std::optional<std::string> message;
  } cases[] = {
      {signon("<CODE>0<SEVERITY>INFO<MESSAGE>OK") + statement_status("<CODE>2000<SEVERITY>ERROR"), 2000, "ERROR",
       std::nullopt},
      {signon("<CODE>15500<SEVERITY>ERROR<MESSAGE>Bad password") + statement_status("<CODE>0<MESSAGE>OK"), 15500,
       "ERROR", "Bad password"},
      {signon("<CODE>0<SEVERITY>INFO<MESSAGE>OK") + statement_status("<CODE>0<SEVERITY>WARN"), 0, "WARN", "OK"},
      {signon("<CODE>abc"), std::nullopt, std::nullopt, std::nullopt},
      {signon("<CODE>0") + statement_status("<CODE></CODE><MESSAGE>"), 0, std::nullopt, ""},
      {signon("<CODE> +2000 "), 2000, std::nullopt, std::nullopt},
      {signon("<CODE>-1"), -1, std::nullopt, std::nullopt},
      {signon("<CODE>2147483648"), std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = parsed("<OFX>" + c.body + "</OFX>");
    EXPECT_EQ(s.status_code, c.code) << c.body;
    EXPECT_EQ(s.status_severity, c.severity) << c.body;
    EXPECT_EQ(s.status_message, c.message) << c.body;
  }
}

// Rows inside the investment statement are neither imported nor counted as dropped. The flag is
// the only trace they leave, and the bank statement that follows is read as usual.
TEST(OfxParse, SkipsAnInvestmentStatementAndReadsTheBankOneAfterIt) {
  auto s = parsed(
      "<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVTRANLIST><BUYSTOCK><INVBUY><INVTRAN><FITID>i1"
      "<DTTRADE>20240101</INVTRAN><UNITS>5</INVBUY></BUYSTOCK></INVTRANLIST><INVBANKTRAN>" +
      stmttrn("<DTPOSTED>20240101<TRNAMT>1<FITID>inv") + "</INVBANKTRAN></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>" +
      bank("B", stmttrn("<DTPOSTED>20240101<TRNAMT>1<FITID>b")) + "</OFX>");
  EXPECT_TRUE(s.has_investment_statement);
  ASSERT_EQ(s.transactions.size(), 1u);
  EXPECT_EQ(s.transactions[0].fitid, "b");
  EXPECT_EQ(s.dropped_transactions, 0u);
}

// With 200000 open elements, a parser that made a nested call for each level could use up the call
// stack. Both a skipped unknown element and one inside a transaction are tried, as each could have
// its own way of descending.
TEST(OfxParse, DeepNestingNeedsNoRecursion) {
  std::string deep = "<OFX>";
  for (int i = 0; i < 200000; ++i) deep += "<X>";
  deep += "v";
  auto s = parsed(deep + bank("B", ""));
  EXPECT_EQ(s.account_id, std::nullopt);  // inside the unknown element, so skipped
  std::string deep_bank = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN>";
  for (int i = 0; i < 200000; ++i) deep_bank += "<PAYEE>";
  // The aggregates are left open at the end of the text, so success here also shows that unclosed
  // elements are no error.
  EXPECT_TRUE(parse_ofx(deep_bank).ok());
}

// Binary mode keeps line ends as they are in the file on platforms that would translate them. A
// path that cannot be opened gives "", which parse_ofx refuses, so a missing sample shows up as a
// failed parse.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What each real file of the corpus holds: rows per statement (by ACCTID),
// the status code, an investment statement.
struct FileExpectation {
  std::vector<std::pair<std::string, size_t>> statements;
  size_t dropped = 0;
  // The default is 0 and not nullopt, so an entry of {} expects no statements but a status with
  // code 0.
  std::optional<int32_t> code = 0;
  bool investment = false;
};

// Works in both directions: a file on disk without an entry fails inside the loop, and an entry
// without its file fails the count at the end.
TEST(OfxParse, ReadsEveryOfxFileOfTheCorpus) {
  // Values are listed in the order statements, dropped, code, investment. For example {{{"*****",
  // 0}}, 29} is one statement without rows and 29 dropped rows, and {{}, 0, 2000} is no statement
  // and status code 2000.
  const std::map<std::string, FileExpectation> expected = {
      {"csv2ofx/transfer_example.ofx", {}},
      {"node-ofx/example-xml.qfx", {{{"XXXXXXXXXX", 1}}}},
      {"node-ofx/example1.ofx", {{{"1234567-00", 5}}}},
      {"ofx-data-extractor/example.ofx", {{{"1459950-11", 18}, {"123412341234", 2}}}},
      {"ofx-data-extractor/example2.ofx", {{{"1459950-11", 18}}}},
      {"ofx-data-extractor/example5.ofx", {{{"1459950-11", 0}, {"123412341234", 0}}}},
      {"ofx-js/credit-card.qfx", {{{"4510000000003333", 5}}}},
      {"ofx-js/example2.ofx", {{{"*****", 0}}, 29}},
      {"ofx4j/bank-of-america-profile.ofx", {}},
      {"ofx4j/example-response.ofx2", {{{"098-121", 3}}}},
      {"ofx4j/pag-seguro.ofx", {{{"12345678-1", 3}}}},
      {"ofxparse/account_listing_aggregation.ofx", {}},
      {"ofxparse/anzcc.ofx", {{{"1234123412341234", 1}}}},
      {"ofxparse/bank_medium.ofx", {{{"12300 000012345678", 3}}}},
      {"ofxparse/error_message.ofx", {{}, 0, 2000}},
      {"ofxparse/fail_nice/date_missing.ofx", {{{"192639749", 0}}, 3}},
      {"ofxparse/fail_nice/decimal_error.ofx", {{{"192639749", 0}}, 1}},
      {"ofxparse/fidelity.ofx", {{}, 0, 0, true}},
      {"ofxparse/investment_401k.ofx", {{}, 0, 0, true}},
      {"ofxparse/ofx-v102-empty-tags.ofx", {{{"12345678", 1}}}},
      {"ofxparse/signon_fail.ofx", {{}, 0, 15500}},
      {"ofxparse/suncorp.ofx", {{{"123456789", 1}}}},
      {"ofxparse/tiaacref.ofx", {{}, 0, 0, true}},
      {"ofxparse/vanguard.ofx", {{}, 0, 0, true}},
      {"php-ofxparser/ofx-multiple-accounts-xml.ofx", {{{"54658222458596", 0}, {"546582659855", 2}, {"21252344525548", 1}}}},
      {"php-ofxparser/ofxdata-bb-two-stmtrs.ofx", {{{"455000-5", 0}, {"655000-2", 36}}}},
      {"php-ofxparser/ofxdata-bb.ofx", {{{"455000-5", 1}}}},
      {"php-ofxparser/ofxdata-cmfr.ofx", {{{"XXXXXXXXXX", 42}}}},
      {"php-ofxparser/ofxdata-emptyDateTime.ofx", {{{"<none>", 2}}}},
      {"php-ofxparser/ofxdata-google.ofx", {{}, 0, 0, true}},
      {"php-ofxparser/ofxdata-investments-oneline-xml.ofx", {{}, 0, 0, true}},
      {"php-ofxparser/ofxdata-memoWithAmpersand.ofx", {{{"99999999-9999-9999-9999-999999999999", 16}}}},
      {"php-ofxparser/ofxdata-selfclose.ofx", {{{"3037198326", 5}}}},
      {"php-ofxparser/ofxdata.ofx", {{{"098-121", 3}}}},
      {"ruby-ofx-parser/account_info.ofx.sgml", {}},
      {"ruby-ofx-parser/creditcards.ofx.sgml", {{{"XXXXXXXXXXXX1111", 3}, {"XXXXXXXXXXXX2222", 3}}}},
      {"ruby-ofx-parser/malformed_header.ofx.sgml", {{{"xxxxxxxxxxxxxxxx", 8}}}},
      {"ruby-ofx-parser/with_spaces.ofx.sgml", {}},
  };
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "ofx";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string writes forward slashes on each platform, which the keys of the table rely on.
    const std::string name = entry.path().lexically_relative(root).generic_string();
    ++seen;
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "no expectation for " << name;
    auto r = parse_ofx(read_file(entry.path()));
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().display();
    const FileExpectation& want = it->second;
    std::vector<std::pair<std::string, size_t>> got;
    size_t total = 0;
    for (const auto& s : r->statements) {
      got.emplace_back(s.account_id.value_or("<none>"), s.transactions.size());
      total += s.transactions.size();
    }
    EXPECT_EQ(got, want.statements) << name;
    // Ties the flat list to the statements: together they must hold as many rows as it does.
    EXPECT_EQ(r->transactions.size(), total) << name;
    EXPECT_EQ(r->dropped_transactions, want.dropped) << name;
    EXPECT_EQ(r->status_code, want.code) << name;
    EXPECT_EQ(r->has_investment_statement, want.investment) << name;
  }
  EXPECT_EQ(seen, expected.size());
}

// Looks at values that the table of counts cannot catch: a status message, a currency and a
// balance.
TEST(OfxParse, CorpusFilesKeepTheirTexts) {
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "ofx";
  auto error = parse_ofx(read_file(root / "ofxparse/error_message.ofx"));
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->status_message, "General Server Error");
  auto amp = parse_ofx(read_file(root / "php-ofxparser/ofxdata-memoWithAmpersand.ofx"));
  ASSERT_TRUE(amp.ok());
  EXPECT_EQ(amp->currency, "BRL");
  auto comma = parse_ofx(read_file(root / "ofx-data-extractor/example2.ofx"));
  ASSERT_TRUE(comma.ok());
  // The amount test above expects this same 635.5 from "635,50".
  EXPECT_EQ(comma->ledger_balance, 635.5);
}

}  // namespace
}  // namespace quillora::services::ofx
