// One HTTPS request with libcurl, for the feedback post and the updater.
//
// Only https:// addresses are fetched, certificates and host names are
// always verified, and no header is added beyond the request's content type
// and its own headers (curl's "Expect: 100-continue" is suppressed; Host,
// Content-Length and, unless the request names one, Accept are the client's
// own). Redirects are followed only when the
// request asks for it, and then only to https:// addresses.
//
// Test-only: QUILLORA_TEST_CA_FILE names a PEM bundle of certificate
// authorities trusted in place of the system's, so tests can answer from a
// loopback server with a certificate of their own. Release use leaves it unset.
//
// Beside the request: the URL encoders a caller builds its address with, and
// redact_reason, which every caller runs over a failure's text before it is
// shown or logged, since a client's reason can quote the address it fetched.
//
// Thread safety: any function may be called from any thread; calls share
// nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::platform {

inline constexpr const char* kTestCaFileEnvVar = "QUILLORA_TEST_CA_FILE";

// HTTP Basic credentials, sent as the request's Authorization header.
struct BasicAuth {
  std::string user;
  std::string password;
};

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::string body;          // sent with POST
  std::string content_type;  // the Content-Type header when not empty
  // Sent after Content-Type, in this order; one named "Accept" replaces the
  // client's own. Names and values hold no line break.
  std::vector<std::pair<std::string, std::string>> headers;
  // Whole-request limit; zero means none (then a transfer stalled for 60 s fails).
  std::chrono::seconds timeout{30};
  bool follow_redirects = false;
  // Whether the response body is kept; a successful feedback post ignores it.
  bool keep_body = true;
  // A longer body fails the request as a transport error.
  std::size_t max_body_bytes = 1 << 20;
  // Sent from the first request on, never in the URL; `url` then carries no
  // user-info of its own.
  std::optional<BasicAuth> basic_auth;
};

struct HttpsResult {
  enum class Outcome {
    kResponse,        // the server answered; status, reason and body are set
    kClientError,     // the client could not be set up; nothing was sent
    kTransportError,  // no connection, TLS failure, timeout, oversized body
  };
  Outcome outcome = Outcome::kTransportError;
  std::string error;  // the failure's text for the two failures
  // For a transport error: the response head had arrived, so the failure
  // came while the body was read (a time-out or cut, an oversized body).
  bool head_received = false;
  long status = 0;
  // "Service Unavailable"; the standard phrase when the server sent none,
  // empty when the code has none either.
  std::string reason;
  std::string body;

  bool answered() const { return outcome == Outcome::kResponse; }
  bool success() const { return answered() && status >= 200 && status <= 299; }
};

HttpsResult https_request(const HttpsRequest& request);

inline constexpr std::string_view kUnknownStatusCode = "<unknown status code>";

// The reason phrase the HTTP standard gives a status, for every code of the
// IANA status-code registry ("Not Found"); kUnknownStatusCode for any other.
std::string_view http_reason_phrase(long status);

// One name or value of a query as an HTML form encodes it: ASCII letters,
// digits and "*-._" stay, a blank becomes "+", every other byte "%XX" with
// upper-case hex.
std::string form_encode(std::string_view text);

// `text` as one path segment: ASCII letters, digits and "-._~" stay, every
// other byte (a "/", "?", "#" or "%" among them) becomes "%XX" with
// upper-case hex, so the text cannot change the path or start a query.
std::string percent_encode_segment(std::string_view text);

struct QueryParam {
  std::string_view name;
  std::string_view value;
};

// `url` + "?" + name=value pairs joined by "&", each side form_encoded, in
// the order given; `url` itself unchanged when there are none.
std::string url_with_query(std::string_view url, std::initializer_list<QueryParam> params);

// The text put in place of whatever redact_reason removes.
inline constexpr std::string_view kRedacted = "[redacted]";

// `reason` (a client's, a server's or a parser's failure text) with
// everything that could carry a credential of the request to `url` taken
// out, each run of removed text replaced by one kRedacted: the whole `url`;
// `url` without its query and fragment; its query and its fragment; its
// user-info ("user:password", and each side alone), as written and
// percent-decoded, with its HTTP Basic form (Base64 of "user:password"); and
// each of `secrets` as given, form_encoded and percent_encode_segment'ed
// (with upper- and lower-case hex). Blank pieces are skipped; a piece of
// fewer than four characters is taken out only where no letter or digit
// touches it on either side, so a one-letter user name leaves "Unavailable"
// whole. A host or port quoted on its own ("Could not resolve host:
// example.com") stays; a reason quoting none of the pieces comes back as it is.
std::string redact_reason(std::string_view reason, std::string_view url, std::span<const std::string_view> secrets);
inline std::string redact_reason(std::string_view reason, std::string_view url,
                                 std::initializer_list<std::string_view> secrets = {}) {
  return redact_reason(reason, url, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

}  // namespace quillora::platform
