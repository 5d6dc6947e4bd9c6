/*
 * Sends one blocking HTTPS request through libcurl, and builds and cleans the text around such
 * requests. Callers encode URL parts first, then https_request sets up a fresh handle and runs it,
 * while two callbacks gather the body and the status line's phrase in a Transfer on its stack. The
 * outcome tells a failed setup, a failed transfer and a received answer apart, and an HTTP error
 * status counts as an answer. Separately, redact_reason cuts a URL's parts and given secrets out
 * of a message, in the spellings a server may quote back.
 */
#include "platform/https_client.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "platform/secret.h"
#include "platform/text.h"
#include "platform/updater_signature.h"

namespace quillora::platform {
namespace {

// Shared by https_request and both curl callbacks, which get it as their user pointer. It borrows
// the request, so both must outlive curl_easy_perform.
struct Transfer {
  const HttpsRequest* request = nullptr;
  std::string body;
  std::string reason;
  bool too_big = false;
};

// curl takes a return value other than the chunk's length as a failure, so an unwanted body is
// still reported as consumed. In that case the size limit is not applied.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!t->request->keep_body) return len;
  // Checked before appending, so the stored body never passes the limit: with a limit of 10 and 8
  // bytes held, a chunk of 3 stops the transfer and a chunk of 2 still fits.
  if (t->body.size() + len > t->request->max_body_bytes) {
    t->too_big = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, len);
  return len;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 503 Service
// Unavailable"); an interim 100 or a redirect is replaced by the final one.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Cleared first, so that a status line without a phrase does not keep the one from an earlier
    // answer. In "HTTP/1.1 503 Service Unavailable" the blanks are at 8 and 12, and the phrase
    // starts at 13.
    t->reason.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) t->reason = std::string(line.substr(sp2 + 1));
  }
  return len;
}

// Must run before a handle is created. Threads that arrive together wait here until the first has
// finished the process-wide setup.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_ascii_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9" with upper-case digits. The keep
// test runs first, then the blank rule, then the escape.
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep, bool blank_as_plus, const char* hex) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, because a negative char shifted right by 4 would index before the start of the
    // digit table.
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else if (blank_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

constexpr const char* kUpperHex = "0123456789ABCDEF";
constexpr const char* kLowerHex = "0123456789abcdef";

// The form set: "~" is escaped here but kept in a path segment, while "*" is the other way round.
bool keep_in_form(unsigned char c) { return is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }
bool keep_in_segment(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Returns -1 for anything but a hex digit, which percent_decoded uses as its validity test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The user-info pieces: "user:password", each side alone, and the Basic
// Authorization form (Base64 of "user:password") a server may echo.
void add_user_info_pieces(std::string_view user_info, std::vector<std::string>& pieces) {
  pieces.emplace_back(user_info);
  const size_t colon = user_info.find(':');
  pieces.emplace_back(user_info.substr(0, colon));
  if (colon != std::string_view::npos) pieces.emplace_back(user_info.substr(colon + 1));
  // Basic credentials need a colon even without a password, so "bob" is encoded as "bob:".
  const std::string basic = colon == std::string_view::npos ? std::string(user_info) + ":" : std::string(user_info);
  pieces.push_back(encode_base64(reinterpret_cast<const std::uint8_t*>(basic.data()), basic.size()));
}

// The pieces of `url` that redact_reason takes out (see the header).
void add_url_pieces(std::string_view url, std::vector<std::string>& pieces) {
  pieces.emplace_back(url);
  const size_t hash = url.find('#');
  if (hash != std::string_view::npos) {
    pieces.emplace_back(url.substr(hash));
    url = url.substr(0, hash);
  }
  const size_t question = url.find('?');
  if (question != std::string_view::npos) {
    pieces.emplace_back(url.substr(question));
    pieces.emplace_back(url.substr(question + 1));
    url = url.substr(0, question);
  }
  pieces.emplace_back(url);
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return;
  const std::string_view after = url.substr(scheme_end + 3);
  const std::string_view authority = after.substr(0, after.find('/'));
  // The last "@" of the authority ends the user info, so an unescaped "@" in a password stays part
  // of the password.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view user_info = authority.substr(0, at);
  add_user_info_pieces(user_info, pieces);
  // The client sends the credentials percent-decoded, so that is how a
  // server quotes them back.
  const size_t colon = user_info.find(':');
  // Split at the colon before decoding, so an escaped colon in the user name does not move the
  // boundary between the two decoded sides.
  std::string decoded = percent_decoded(user_info.substr(0, colon));
  if (colon != std::string_view::npos) decoded += ":" + percent_decoded(user_info.substr(colon + 1));
  if (decoded != user_info) add_user_info_pieces(decoded, pieces);
  // The copies added to the list are wiped by redact_reason once it has searched for them.
  wipe(decoded);
}

// A letter or digit of any script: what a short secret must not touch on
// either side to count as a word of its own.
bool is_word_scalar(const DecodedScalar& d) {
  return d.valid && (is_alphabetic(d.scalar) || is_numeric(d.scalar));
}

// True when neither neighbour is a letter or digit. In "tab ab" the "ab" at 1 fails because of the
// "t" before it, while the one at 4 passes, with a blank before it and the end after it.
bool stands_alone(std::string_view text, size_t at, size_t length) {
  if (at > 0) {
    // Steps back over UTF-8 continuation bytes, at most 4 bytes in all, to the start of the
    // preceding character. The decoded length must then end exactly at the piece, otherwise the
    // bytes before it are not one whole character and do not count as a letter.
    size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const DecodedScalar before = decode_utf8_at(text, start);
    if (start + before.length == at && is_word_scalar(before)) return false;
  }
  if (at + length < text.size() && is_word_scalar(decode_utf8_at(text, at + length))) return false;
  return true;
}

// Pieces shorter than this many characters are taken out only where they
// stand as a word of their own: a one-letter user name would otherwise cut
// every message to pieces.
constexpr size_t kShortSecretCharacters = 4;

}  // namespace

std::string form_encode(std::string_view text) { return percent_encode(text, keep_in_form, true, kUpperHex); }

std::string percent_encode_segment(std::string_view text) {
  return percent_encode(text, keep_in_segment, false, kUpperHex);
}

std::string url_with_query(std::string_view url, std::initializer_list<QueryParam> params) {
  std::string out(url);
  char separator = '?';
  for (const QueryParam& p : params) {
    out += separator;
    out += form_encode(p.name);
    out += '=';
    out += form_encode(p.value);
    separator = '&';
  }
  return out;
}

std::string redact_reason(std::string_view reason, std::string_view url, std::span<const std::string_view> secrets) {
  std::vector<std::string> pieces;
  if (!url.empty()) add_url_pieces(url, pieces);
  for (const std::string_view secret : secrets) {
    pieces.emplace_back(secret);
    // A server may echo a secret in either encoding and either hex case. "a/b c" is looked for as
    // "a%2Fb+c", "a%2fb+c", "a%2Fb%20c" and "a%2fb%20c", besides its plain form.
    pieces.push_back(form_encode(secret));
    pieces.push_back(percent_encode(secret, keep_in_form, true, kLowerHex));
    pieces.push_back(percent_encode_segment(secret));
    pieces.push_back(percent_encode(secret, keep_in_segment, false, kLowerHex));
  }
  // Every occurrence of every piece is marked in the reason as received, and
  // each run of marked bytes becomes one kRedacted, so pieces that overlap
  // or touch cannot leave a fragment behind.
  std::vector<bool> hidden(reason.size(), false);
  for (const std::string& piece : pieces) {
    // Skips empty and blank-only pieces; a piece of one space would otherwise hide blanks
    // throughout the message.
    if (piece.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    // Counts characters, not bytes: "éé" takes 4 bytes but is still short.
    const bool short_piece = utf8_scalar_count(piece) < kShortSecretCharacters;
    // Moves on by one byte rather than by the piece's length, to catch overlapping matches. "abab"
    // in "ababab" is found at 0 and 2, which hides all six bytes; a jump of 4 would leave the last
    // "ab" readable.
    for (size_t at = reason.find(piece); at != std::string_view::npos; at = reason.find(piece, at + 1)) {
      if (short_piece && !stands_alone(reason, at, piece.size())) continue;
      std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(at), piece.size(), true);
    }
  }
  for (std::string& piece : pieces) wipe(piece);
  std::string out;
  out.reserve(reason.size());
  for (size_t i = 0; i < reason.size(); ++i) {
    if (!hidden[i]) {
      // Only the first byte of a hidden run writes the mark, and the rest of the run is dropped.
      out += reason[i];
    } else if (i == 0 || !hidden[i - 1]) {
      out += kRedacted;
    }
  }
  return out;
}

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The registry's phrases; 413, 414 and 422 under the names most clients
// still print. Empty for a code without one.
std::string_view standard_phrase(long status) {
  // The empty default lets callers choose: http_reason_phrase puts kUnknownStatusCode in its
  // place, while https_request passes the empty reason on.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

std::string_view http_reason_phrase(long status) {
  const std::string_view phrase = standard_phrase(status);
  return phrase.empty() ? kUnknownStatusCode : phrase;
}

// Blocks until the transfer ends. Failures are reported through the outcome and error text of the
// result, and status, reason and body are filled in only for kResponse.
HttpsResult https_request(const HttpsRequest& request) {
  global_init_once();
  HttpsResult result;
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.outcome = HttpsResult::Outcome::kClientError;
    result.error = "could not create the HTTPS client";
    return result;
  }
  HeaderList headers(nullptr, curl_slist_free_all);
  auto add_header = [&](const std::string& h) -> bool {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return false;
    // Appending to a non-empty list returns the same head. Without the release, reset would free
    // the list it is about to hold. On a failed append the old list stays owned.
    headers.release();
    headers.reset(next);
    return true;
  };
  // An empty "Expect:" stops curl from announcing larger bodies with 100-continue.
  bool headers_ok = add_header("Expect:");
  if (!request.content_type.empty()) headers_ok = headers_ok && add_header("Content-Type: " + request.content_type);
  for (const auto& [name, value] : request.headers) headers_ok = headers_ok && add_header(name + ": " + value);

  Transfer transfer;
  transfer.request = &request;
  // Zeroed so that an empty first byte means curl wrote no message, and the fallback texts below
  // apply.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  bool set_ok = headers_ok;
  // One failure sticks: later options are still set, but the request is not sent.
  auto set = [&](CURLcode rc) { set_ok = set_ok && rc == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L));
  // A positive timeout, in seconds, bounds the whole transfer. Otherwise there is no total limit,
  // and the transfer ends only when it stays below 1 byte per second for 60 seconds, so a long
  // download can finish. The 30 second connect limit applies either way.
  if (request.timeout.count() > 0) {
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count())));
  } else {
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L));
  }
  // At most 10 hops, and only to https addresses. When not following, a 3xx comes back as an
  // ordinary response.
  if (request.follow_redirects) {
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  }
  // User and password are set separately, so a colon in the user name is not taken as the divider.
  if (request.basic_auth) {
    set(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)));
    set(curl_easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->user.c_str()));
    set(curl_easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->password.c_str()));
  }
  // Any method other than exactly "POST" is sent as GET and its body is ignored. curl does not
  // copy the POST body, so the request must stay unchanged until the transfer ends; the explicit
  // size lets the body hold zero bytes.
  if (request.method == "POST") {
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
  } else {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  }
  // A non-empty variable names the CA file to check the server against; peer and host name checks
  // stay on. An empty value counts as unset.
  if (const char* ca = std::getenv(kTestCaFileEnvVar); ca && *ca) {
    set(curl_easy_setopt(h, CURLOPT_CAINFO, ca));
  }
  if (!set_ok) {
    result.outcome = HttpsResult::Outcome::kClientError;
    result.error = error_buffer[0] ? error_buffer : "could not configure the HTTPS client";
    return result;
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    result.outcome = HttpsResult::Outcome::kTransportError;
    // The code stays 0 until a status line has arrived, so this tells a failure before any answer
    // from one in the middle of it.
    long head_status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &head_status);
    result.head_received = head_status != 0;
    // Tested first, because curl's own text would only speak of a failed write.
    if (transfer.too_big) {
      result.error = "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes";
    } else {
      result.error = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    }
    return result;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  result.outcome = HttpsResult::Outcome::kResponse;
  result.status = status;
  // HTTP/2 status lines carry no phrase, so the standard one for the code is used instead.
  result.reason = transfer.reason.empty() ? std::string(standard_phrase(status)) : transfer.reason;
  result.body = std::move(transfer.body);
  return result;
}

}  // namespace quillora::platform
