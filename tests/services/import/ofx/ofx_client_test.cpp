// The OFX statement request byte for byte, its date and escape helpers, and
// its encoding in the code page its header declares.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>

#include "services/import/ofx/client/ofx_client.h"
#include "support/scoped_env.h"

namespace quillora::services::ofx::client {
namespace {

// Several values hold characters that must be escaped, and the apostrophe in the password is one
// that must not. The client time and transaction id are fixed, since generated ones would make an
// exact comparison impossible.
OfxStatementRequest sample(OfxAccountKind kind) {
  OfxStatementRequest r;
  r.org = "B&T";
  r.fid = "1234";
  r.user_id = "a<b";
  r.password = "it's>ok";
  r.acct_id = "987";
  r.dt_start = "2024-01-01";
  r.dt_end = "2024-01-31";
  r.app_id = "QWIN";
  r.app_ver = "2700";
  r.dt_client = "20240131120000";
  r.bank_id = "123456789";
  r.acct_type = "CHECKING";
  r.trn_uid = "11111111-2222-4333-8444-555555555555";
  r.kind = kind;
  return r;
}

// Written out again here so that a change to the builder's own header constant fails the
// comparison with it. The empty line at the end separates the header from the body.
constexpr std::string_view kHeader =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
    "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n";

// Both account kinds share this sign-on block. Single values have no closing tag; just the groups
// are closed.
constexpr std::string_view kSignOn =
    "<SIGNONMSGSRQV1><SONRQ><DTCLIENT>20240131120000<USERID>a&lt;b<USERPASS>it's&gt;ok<LANGUAGE>ENG"
    "<FI><ORG>B&amp;T<FID>1234</FI><APPID>QWIN<APPVER>2700</SONRQ></SIGNONMSGSRQV1>";

TEST(OfxRequest, BothKindsAreGoldenBytes) {
  const std::string bank = build_ofx_request(sample(OfxAccountKind::kBank)).value();
  EXPECT_EQ(bank, std::string(kHeader) + "<OFX>" + std::string(kSignOn) +
                      "<BANKMSGSRQV1><STMTTRNRQ><TRNUID>11111111-2222-4333-8444-555555555555<STMTRQ><BANKACCTFROM>"
                      "<BANKID>123456789<ACCTID>987<ACCTTYPE>CHECKING</BANKACCTFROM><INCTRAN><DTSTART>20240101"
                      "<DTEND>20240131<INCLUDE>Y</INCTRAN></STMTRQ></STMTTRNRQ></BANKMSGSRQV1></OFX>");
  const std::string card = build_ofx_request(sample(OfxAccountKind::kCreditCard)).value();
  EXPECT_EQ(card, std::string(kHeader) + "<OFX>" + std::string(kSignOn) +
                      "<CREDITCARDMSGSRQV1><CCSTMTTRNRQ><TRNUID>11111111-2222-4333-8444-555555555555<CCSTMTRQ>"
                      "<CCACCTFROM><ACCTID>987</CCACCTFROM><INCTRAN><DTSTART>20240101<DTEND>20240131<INCLUDE>Y"
                      "</INCTRAN></CCSTMTRQ></CCSTMTTRNRQ></CREDITCARDMSGSRQV1></OFX>");
  // The 143 bytes include each CR and LF, so a lost carriage return shows up here as well.
  EXPECT_EQ(kHeader.size(), 143u);
  EXPECT_EQ(kOfxRequestHeader, kHeader);
}

TEST(OfxRequest, EdgesOfTheBuilder) {
  OfxStatementRequest r = sample(OfxAccountKind::kBank);
  // Without an end date the DTEND tag is left out completely, so INCLUDE follows the start date
  // directly.
  r.dt_end.reset();
  EXPECT_NE(build_ofx_request(r).value().find("<INCTRAN><DTSTART>20240101<INCLUDE>Y</INCTRAN>"), std::string::npos);

  r = sample(OfxAccountKind::kBank);
  r.acct_type = "A&B";
  r.bank_id = "A&B";
  // An empty value still writes its tag, so ORG is followed straight away by FID.
  r.org = "";
  const std::string text = build_ofx_request(r).value();
  EXPECT_NE(text.find("<BANKID>A&amp;B<ACCTID>"), std::string::npos);
  EXPECT_NE(text.find("<ACCTTYPE>A&B</BANKACCTFROM>"), std::string::npos);
  EXPECT_NE(text.find("<ORG><FID>"), std::string::npos);

  struct Case {
    std::optional<std::string_view> bank_id, acct_type, dt_start, dt_end;
    std::string error;
  };
  // The order of the checks is visible here: dates come before the bank fields, since the third
  // case lacks bank_id yet reports the bad date. The start date is checked before the end date,
  // and bank_id before acct_type.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "2024-01-01", "2024-01-31",
       "Validation error: bank_id is required for Bank account kind"},
      {"1", std::nullopt, "2024-01-01", "2024-01-31", "Validation error: acct_type is required for Bank account kind"},
      {std::nullopt, std::nullopt, "2024-01-01", "bad",
       "Validation error: Invalid date bad (expected YYYY-MM-DD)"},
      {"1", "X", "20240101", "bad", "Validation error: Invalid date 20240101 (expected YYYY-MM-DD)"},
  };
  for (const Case& c : cases) {
    r = sample(OfxAccountKind::kBank);
    r.bank_id = c.bank_id;
    r.acct_type = c.acct_type;
    // Each case must give a start date, because the request's own field is filled from it without
    // a check.
    r.dt_start = *c.dt_start;
    r.dt_end = c.dt_end;
    EXPECT_EQ(build_ofx_request(r).error().display(), c.error);
  }
  // A credit-card request needs neither and shows neither.
  r = sample(OfxAccountKind::kCreditCard);
  // The sample still has both bank fields set at this point, which shows that they are ignored for
  // a card and not just absent.
  const std::string card = build_ofx_request(r).value();
  EXPECT_EQ(card.find("BANKID"), std::string::npos);
  EXPECT_EQ(card.find("ACCTTYPE"), std::string::npos);
  r.bank_id.reset();
  r.acct_type.reset();
  EXPECT_TRUE(build_ofx_request(r).ok());
}

TEST(OfxRequest, EveryRequestHasAFreshVersionFourTransactionId) {
  OfxStatementRequest r = sample(OfxAccountKind::kBank);
  // With no id given, the builder must make one for each request.
  r.trn_uid.reset();
  const std::string a = build_ofx_request(r).value();
  const std::string b = build_ofx_request(r).value();
  // The pattern asks for lower-case hex with 4 as the version digit and 8, 9, a or b as the
  // variant digit, the layout of a random UUID.
  const std::regex uid(R"(<TRNUID>([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})<STMTRQ>)");
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(a, ma, uid)) << a;
  ASSERT_TRUE(std::regex_search(b, mb, uid)) << b;
  EXPECT_NE(ma[1].str(), mb[1].str());
  // Equal length and an equal start show that the id is what differs; the client time is fixed by
  // the sample and can't cause a difference.
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(0, ma.position(1)), b.substr(0, mb.position(1)));
}

TEST(OfxRequest, DatesAreFourTwoTwoDigits) {
  // Just the layout is checked, so month 13 and day 45 pass.
  const std::pair<std::string_view, std::string_view> good[] = {
      {"2024-01-15", "20240115"}, {"0000-00-00", "00000000"}, {"2024-13-45", "20241345"}};
  for (const auto& [in, out] : good) EXPECT_EQ(format_ofx_date(in).value(), out) << in;
  // The layout is judged first, and by bytes: a full-width 2 takes three, which makes the year too
  // long. "+024" has the right width and fails at the later digit check instead.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"2024-1-05", "expected YYYY-MM-DD"}, {"20240105", "expected YYYY-MM-DD"}, {"", "expected YYYY-MM-DD"},
      {"2024-01-15-", "expected YYYY-MM-DD"}, {"\xEF\xBC\x92" "024-01-01", "expected YYYY-MM-DD"},
      {"2024-0a-15", "non-digit characters"}, {"+024-01-15", "non-digit characters"}};
  for (const auto& [in, why] : bad) {
    EXPECT_EQ(format_ofx_date(in).error().display(),
              "Validation error: Invalid date " + std::string(in) + " (" + std::string(why) + ")");
  }
}

TEST(OfxRequest, EscapingKeepsToTheThreeEntitiesOfOfx) {
  // The ampersands of the new entities aren't escaped again: < gives &lt; and not &amp;lt;. Quotes
  // and apostrophes stay as they are.
  EXPECT_EQ(escape_ofx_text("O'Neil & <Co>"), "O'Neil &amp; &lt;Co&gt;");
  EXPECT_EQ(escape_ofx_text("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(escape_ofx_text("Café"), "Café");
  EXPECT_EQ(escape_ofx_text(""), "");
}

TEST(OfxRequest, TheRequestIsSentInWindows1252) {
  // The two-byte e with diaeresis and the three-byte euro sign each become one byte, EB and 80,
  // matching the CHARSET:1252 line of the header.
  EXPECT_EQ(encode_ofx_request("Zo\xC3\xAB \xE2\x82\xAC<OFX>").value(), "Zo\xEB \x80<OFX>");
  // U+0101 has no byte in that code page, so the whole request is refused and no substitute
  // character is sent.
  EXPECT_EQ(encode_ofx_request("\xC4\x81").error().display(),
            "Validation error: The OFX request has a character that OFX requests can't carry.");
}

TEST(OfxRequest, TheClientTimestampIsFourteenLocalDigits) {
  // regex_match must cover the full string, so a zone suffix or fraction after the fourteen digits
  // would fail.
  EXPECT_TRUE(std::regex_match(ofx_timestamp(), std::regex(R"(\d{14})")));
}

TEST(OfxRequest, EpochDatesAreLocalCalendarDates) {
  {
    testing::ScopedEnv tz("TZ", "UTC");
    // The C library may keep the zone it read earlier, so it has to be told to read TZ again after
    // each change.
    tzset();
    EXPECT_EQ(format_epoch_date(0).value(), "1970-01-01");
    EXPECT_EQ(format_epoch_date(-1).value(), "1969-12-31");
    EXPECT_EQ(format_epoch_date(1'700'000'000).value(), "2023-11-14");
  }
  {
    testing::ScopedEnv tz("TZ", "America/New_York");
    tzset();
    // New York is behind UTC, so the epoch falls on the evening before there.
    EXPECT_EQ(format_epoch_date(0).value(), "1969-12-31");
  }
  {
    testing::ScopedEnv tz("TZ", "Asia/Tokyo");
    tzset();
    // One second before the epoch is 08:59:59 on 1 January in Tokyo, nine hours ahead of UTC.
    EXPECT_EQ(format_epoch_date(-1).value(), "1970-01-01");
  }
  // The scoped settings have ended by now; reading TZ again keeps the last zone from carrying over
  // into later tests of the same process.
  tzset();
  // Such a count lies hundreds of billions of years away, more than the int year of the C calendar
  // struct can hold. The conversion has to report that as an error for both signs.
  EXPECT_EQ(format_epoch_date(LLONG_MAX).error().display(), "Parse error: Invalid unix timestamp: 9223372036854775807");
  EXPECT_EQ(format_epoch_date(LLONG_MIN).error().display(),
            "Parse error: Invalid unix timestamp: -9223372036854775808");
}

}  // namespace
}  // namespace quillora::services::ofx::client
