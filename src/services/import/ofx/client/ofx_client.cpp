/*
 * Builds an OFX statement request, posts it over HTTPS and turns the bank's answer into text or an
 * error. The caller chains the steps: build_ofx_request makes the text, encode_ofx_request turns
 * it into single bytes, and post_ofx_request sends those and hands any HTTP response to
 * read_ofx_answer. The built and encoded requests both carry the password and go back to the
 * caller, who owns them from then on. Failures come back as errors in the Result, with the URL and
 * the given secrets passed to redaction before outside text enters a message.
 */
#include "services/import/ofx/client/ofx_client.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "platform/calendar.h"
#include "platform/https_client.h"
#include "platform/random.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::ofx::client {
namespace {

constexpr std::size_t kBodyExcerptChars = 200;
// The part of an error answer that is redacted and then cut to the excerpt:
// far more than 200 characters and every secret that could stand in them.
constexpr std::size_t kRedactedHeadBytes = 64 * 1024;

// True for an empty text as well, so format_ofx_date checks the lengths of its pieces first.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The window: DTSTART, DTEND when given, INCLUDE Y.
std::string window(std::string_view start, const std::optional<std::string>& end) {
  // The dates carry no end tags, as the SGML form of OFX allows for elements that hold a value,
  // while the enclosing INCTRAN is closed. They need no escaping because format_ofx_date lets only
  // digits through.
  std::string w = "<INCTRAN><DTSTART>";
  w += start;
  if (end) {
    w += "<DTEND>";
    w += *end;
  }
  w += "<INCLUDE>Y</INCTRAN>";
  return w;
}

// Counts decoded characters, not bytes, so the cut cannot split one: a body of 300 "é" gives 200
// of them in 400 bytes. A shorter body is returned whole.
std::string body_excerpt(std::string_view body) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kBodyExcerptChars && pos < body.size(); ++n) {
    pos += platform::decode_utf8_at(body, pos).length;
  }
  return std::string(body.substr(0, pos));
}

}  // namespace

std::string_view ofx_account_kind_name(OfxAccountKind kind) {
  // A kind added to the enum would be named "CreditCard" here but handled as a bank account by
  // build_ofx_request, so both places need a case for it.
  return kind == OfxAccountKind::kBank ? "Bank" : "CreditCard";
}

Result<std::string> format_ofx_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dash = text.find('-', start);
    pieces.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // "2024-03-05" gives pieces of 4, 2 and 2 characters and ends as "20240305"; a further dash
  // makes a fourth piece and is refused. Only the shape is checked, not whether the month and day
  // exist.
  if (pieces.size() != 3 || pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2) {
    return AppError::validation(fmt::format("Invalid date {} (expected YYYY-MM-DD)", text));
  }
  if (!all_digits(pieces[0]) || !all_digits(pieces[1]) || !all_digits(pieces[2])) {
    return AppError::validation(fmt::format("Invalid date {} (non-digit characters)", text));
  }
  return fmt::format("{}{}{}", pieces[0], pieces[1], pieces[2]);
}

std::string escape_ofx_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the "&" of an entity just written is not escaped
  // again: "a&<" becomes "a&amp;&lt;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

Result<std::string> build_ofx_request(const OfxStatementRequest& r) {
  // The dates and the identifier can fail, so they are settled before the password enters `out`;
  // an early return here has nothing to wipe.
  const std::string start = QTRY(format_ofx_date(r.dt_start));
  std::optional<std::string> end;
  if (r.dt_end) end = QTRY(format_ofx_date(*r.dt_end));
  const std::string trn_uid = r.trn_uid ? std::string(*r.trn_uid) : QTRY(platform::random_uuid_v4());

  std::string out;
  out.reserve(kOfxRequestHeader.size() + 640 + r.user_id.size() + r.password.size());
  out += kOfxRequestHeader;
  out += "<OFX>";
  out += "<SIGNONMSGSRQV1><SONRQ><DTCLIENT>";
  // Written as given, like `trn_uid`, `app_id`, `app_ver` and `acct_type`, so these values must
  // hold no markup characters. The credentials, bank and account numbers, ORG and FID are escaped.
  out += r.dt_client;
  out += "<USERID>";
  out += escape_ofx_text(r.user_id);
  out += "<USERPASS>";
  // The escaped copy gets a name so that it can be wiped once appended; a temporary would be freed
  // with the password still in its memory.
  std::string password = escape_ofx_text(r.password);
  out += password;
  platform::wipe(password);
  out += "<LANGUAGE>ENG<FI><ORG>";
  out += escape_ofx_text(r.org);
  out += "<FID>";
  out += escape_ofx_text(r.fid);
  out += "</FI><APPID>";
  out += r.app_id;
  out += "<APPVER>";
  out += r.app_ver;
  out += "</SONRQ></SIGNONMSGSRQV1>";

  if (r.kind == OfxAccountKind::kCreditCard) {
    out += "<CREDITCARDMSGSRQV1><CCSTMTTRNRQ><TRNUID>";
    out += trn_uid;
    out += "<CCSTMTRQ><CCACCTFROM><ACCTID>";
    out += escape_ofx_text(r.acct_id);
    out += "</CCACCTFROM>";
    out += window(start, end);
    out += "</CCSTMTRQ></CCSTMTTRNRQ></CREDITCARDMSGSRQV1>";
  } else {
    // By now `out` holds the login, so both refusals wipe it before returning. Credit card
    // requests use neither field, which is why the checks stand only in this branch.
    if (!r.bank_id) {
      platform::wipe(out);
      return AppError::validation("bank_id is required for Bank account kind");
    }
    if (!r.acct_type) {
      platform::wipe(out);
      return AppError::validation("acct_type is required for Bank account kind");
    }
    out += "<BANKMSGSRQV1><STMTTRNRQ><TRNUID>";
    out += trn_uid;
    out += "<STMTRQ><BANKACCTFROM><BANKID>";
    out += escape_ofx_text(*r.bank_id);
    out += "<ACCTID>";
    out += escape_ofx_text(r.acct_id);
    out += "<ACCTTYPE>";
    out += *r.acct_type;
    out += "</BANKACCTFROM>";
    out += window(start, end);
    out += "</STMTRQ></STMTTRNRQ></BANKMSGSRQV1>";
  }
  out += "</OFX>";
  return out;
}

std::string ofx_timestamp() {
  const std::tm t = platform::local_time(std::chrono::system_clock::now());
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The result is 14 digits of
  // local time without a zone, such as 20240305090702.
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min, t.tm_sec);
}

Result<std::string> format_epoch_date(std::int64_t seconds) {
  // localtime_r refuses an instant whose year does not fit its fields.
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm t{};
  // The comparison catches a time_t too narrow for the value, which would otherwise silently
  // become another date. Negative seconds are accepted as instants before 1970.
  if (static_cast<std::int64_t>(at) != seconds || localtime_r(&at, &t) == nullptr) {
    return AppError::parse(fmt::format("Invalid unix timestamp: {}", seconds));
  }
  const long long year = static_cast<long long>(t.tm_year) + 1900;
  if (year < -32767 || year > 32767) return AppError::parse(fmt::format("Invalid unix timestamp: {}", seconds));
  // The day is that of the local zone: 0 seconds gives 1970-01-01 in UTC but 1969-12-31 in New
  // York.
  return fmt::format("{:04}-{:02}-{:02}", year, t.tm_mon + 1, t.tm_mday);
}

Result<std::string> encode_ofx_request(std::string_view text) {
  std::string out;
  // Each character yields one byte and took at least one in UTF-8, so the buffer never has to
  // grow. No earlier copy of the text is left behind, and the wipe below reaches all that was
  // written.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::DecodedScalar d = platform::decode_utf8_at(text, pos);
    // Malformed UTF-8 and characters without a Windows-1252 byte are refused alike, rather than
    // replaced, since a changed password or account number would fail at the bank. "é" becomes
    // 0xE9 and "€" 0x80, while "Ł" is refused.
    const std::optional<std::uint8_t> byte = d.valid ? import_text::windows1252_byte(d.scalar) : std::nullopt;
    if (!byte) {
      platform::wipe(out);
      return AppError::validation("The OFX request has a character that OFX requests can't carry.");
    }
    out += static_cast<char>(*byte);
    pos += d.length;
  }
  return out;
}

Result<std::string> post_ofx_request(std::string_view url, std::string_view request_bytes,
                                     std::span<const std::string_view> secrets) {
  platform::HttpsRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.body = std::string(request_bytes);
  request.content_type = "application/x-ofx";
  request.headers = {{"Accept", "application/x-ofx, */*"}};
  request.timeout = kOfxRequestTimeout;
  // With redirects off, the login in the body is not sent on to another address. A 3xx answer
  // comes back as a response, and read_ofx_answer reports it as an HTTP error.
  request.follow_redirects = false;
  request.max_body_bytes = kMaxOfxAnswerBytes;
  platform::HttpsResult result = platform::https_request(request);
  // Wiped before the outcome is looked at, so every return below is covered. This is only the copy
  // made here; the caller's `request_bytes` stay untouched.
  platform::wipe(request.body);

  auto redacted = [&](std::string_view text) { return platform::redact_reason(text, url, secrets); };
  // kResponse covers every HTTP status, error statuses included; those are judged in
  // read_ofx_answer. For transport errors, `head_received` tells a failure while reading the
  // answer from one before any answer began.
  switch (result.outcome) {
    case platform::HttpsResult::Outcome::kClientError:
      return AppError::internal("HTTP client init failed: " + redacted(result.error));
    case platform::HttpsResult::Outcome::kTransportError:
      return AppError::internal((result.head_received ? "OFX response read failed: " : "OFX POST failed: ") +
                                redacted(result.error));
    case platform::HttpsResult::Outcome::kResponse:
      break;
  }
  return read_ofx_answer(result.status, result.body, url, secrets);
}

Result<std::string> read_ofx_answer(long status, std::string_view body_bytes, std::string_view url,
                                    std::span<const std::string_view> secrets) {
  // The encoding is judged from the bytes alone, not from a charset named in the answer, and error
  // bodies are decoded too, so the excerpt below works on valid UTF-8.
  std::string body = import_text::decode_file_bytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body_bytes.data()), body_bytes.size()));
  // Has to come before the general test for a status outside 2xx, which would otherwise report a
  // server failure as a parse error with an excerpt of its body.
  if (status >= 500 && status <= 599) {
    // A server error says nothing the user can act on but waiting.
    return AppError::message(fmt::format("The bank's server is not answering ({} {}); try again later", status,
                                         platform::http_reason_phrase(status)));
  }
  if (status < 200 || status > 299) {
    // Redacted before it is cut, so no secret is left half shown at the cut.
    const std::string head = platform::redact_reason(
        platform::without_cut_last_character(std::string_view(body).substr(0, std::min(body.size(), kRedactedHeadBytes))),
        url, secrets);
    return AppError::parse(fmt::format("OFX server returned HTTP {} {}: {}", status,
                                       platform::http_reason_phrase(status), body_excerpt(head)));
  }
  // A 2xx body is returned unparsed and unredacted; any error status inside the OFX itself is left
  // for the caller to find.
  return body;
}

}  // namespace quillora::services::ofx::client
