// OFX direct connect: the text of a statement request (the OFX 1.02 SGML
// header, the sign-on and a bank or credit-card statement request with its
// date window), its encoding in the code page the header declares, and the
// one POST that sends it to a bank's OFX server. Also the small date helpers
// the bank feeds share.
//
// The request carries the user's bank password: its text and its bytes are
// secrets (never logged, never in an error text), and every failure text of
// the POST passes platform::redact_reason with the request's secrets.
//
// Thread safety: pure functions, except that ofx_timestamp and
// format_epoch_date read the local clock and zone, build_ofx_request the
// random source, and post_ofx_request the network; any thread, several at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::services::ofx::client {

enum class OfxAccountKind {
  kBank,        // BANKMSGSRQV1 / STMTRQ / BANKACCTFROM: needs bank_id and acct_type
  kCreditCard,  // CREDITCARDMSGSRQV1 / CCSTMTRQ / CCACCTFROM: the account id alone
};

// "Bank" or "CreditCard", as the log shows a kind.
std::string_view ofx_account_kind_name(OfxAccountKind kind);

// What build_ofx_request is made of. Every text is borrowed from the caller
// for the call.
struct OfxStatementRequest {
  std::string_view org;        // ORG, escaped
  std::string_view fid;        // FID, escaped
  std::string_view user_id;    // USERID, escaped
  std::string_view password;   // USERPASS, escaped
  std::string_view acct_id;    // ACCTID, escaped
  std::string_view dt_start;   // "YYYY-MM-DD", sent as YYYYMMDD
  std::string_view app_id;     // APPID, unchanged
  std::string_view app_ver;    // APPVER, unchanged
  std::string_view dt_client;  // DTCLIENT, unchanged
  std::optional<std::string_view> bank_id;    // BANKID, escaped; Bank only
  std::optional<std::string_view> acct_type;  // ACCTTYPE, unchanged; Bank only
  std::optional<std::string_view> dt_end;     // "YYYY-MM-DD"; without it no DTEND
  std::optional<std::string_view> trn_uid;    // TRNUID, unchanged; a fresh UUID when absent
  OfxAccountKind kind = OfxAccountKind::kBank;
};

// The 143-byte header block: nine "NAME:VALUE" lines, CRLF each, then one CRLF.
inline constexpr std::string_view kOfxRequestHeader =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
    "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n";

// The whole request as UTF-8 text: the header, then "<OFX>", the sign-on, the
// statement block and "</OFX>" with no line break after the header. Fails, as
// Validation and in this order: a bad dt_start, a bad dt_end, then for Bank
// "bank_id is required for Bank account kind" and "acct_type is required for
// Bank account kind"; a random source that fails gives its own error. No
// field is checked for emptiness.
Result<std::string> build_ofx_request(const OfxStatementRequest& request);

// YYYYMMDD from "YYYY-MM-DD" (pieces of 4, 2 and 2 bytes split at every "-",
// ASCII digits only; month and day ranges are not checked), else Validation
// "Invalid date {text} (expected YYYY-MM-DD)" or "Invalid date {text}
// (non-digit characters)".
Result<std::string> format_ofx_date(std::string_view text);

// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;", the entities OFX 1.02
// defines; every other character unchanged.
std::string escape_ofx_text(std::string_view text);

// The local date and time now as "%Y%m%d%H%M%S": 14 digits, no zone.
std::string ofx_timestamp();

// The local calendar date of a Unix instant, "%Y-%m-%d" (seconds before 1970
// count back from midnight UTC); Parse "Invalid unix timestamp: {seconds}"
// for an instant the calendar cannot represent.
Result<std::string> format_epoch_date(std::int64_t seconds);

// The request text in Windows-1252, the CHARSET its header declares; Validation
// "The OFX request has a character that OFX requests can't carry." for a
// character the code page has no byte for (the connection checks keep such
// characters out of the fields beforehand).
Result<std::string> encode_ofx_request(std::string_view text);

inline constexpr std::chrono::seconds kOfxRequestTimeout{60};
// A year's statement of a busy account runs to many megabytes.
inline constexpr std::size_t kMaxOfxAnswerBytes = std::size_t{64} << 20;

// One POST of `request_bytes` (sent as given) to `url` with Content-Type
// "application/x-ofx" and Accept "application/x-ofx, */*", a 60 s limit on
// the whole exchange and no redirect followed. Answers the body as text:
// UTF-8 when it is valid UTF-8, otherwise read as Windows-1252. Failures:
//   Internal "HTTP client init failed: {reason}"   the client cannot be made
//   Internal "OFX POST failed: {reason}"           nothing answered in time
//   Internal "OFX response read failed: {reason}"  the body did not arrive whole
//   "The bank's server is not answering ({code} {phrase}); try again later"
//                                                  a 5xx status (the message alone)
//   Parse "OFX server returned HTTP {code} {phrase}: {first 200 characters}"
//                                                  any other status but 2xx (3xx included)
// Every reason and body excerpt has the address, its query and user-info and
// each of `secrets` redacted.
Result<std::string> post_ofx_request(std::string_view url, std::string_view request_bytes,
                                     std::span<const std::string_view> secrets);

// What post_ofx_request makes of the server's answer: the text of a 2xx body
// (any bytes), or the failure of any other status listed above, redacted alike.
Result<std::string> read_ofx_answer(long status, std::string_view body, std::string_view url,
                                    std::span<const std::string_view> secrets);

}  // namespace quillora::services::ofx::client
