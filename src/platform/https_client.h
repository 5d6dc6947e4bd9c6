// One HTTPS request with libcurl, for the feedback post and the updater.
//
// Only https:// addresses are fetched, certificates and host names are
// always verified, and no header is added beyond the request's content type
// (curl's "Expect: 100-continue" is suppressed; Host, Accept and
// Content-Length are the client's own). Redirects are followed only when the
// request asks for it, and then only to https:// addresses.
//
// Test-only: QUILLORA_TEST_CA_FILE names a PEM bundle of certificate
// authorities trusted in place of the system's, so tests can answer from a
// loopback server with a certificate of their own. Release use leaves it unset.
//
// Thread safety: any thread may call https_request; calls share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace quillora::platform {

inline constexpr const char* kTestCaFileEnvVar = "QUILLORA_TEST_CA_FILE";

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::string body;          // sent with POST
  std::string content_type;  // the Content-Type header when not empty
  // Whole-request limit; zero means none (then a transfer stalled for 60 s fails).
  std::chrono::seconds timeout{30};
  bool follow_redirects = false;
  // Whether the response body is kept; a successful feedback post ignores it.
  bool keep_body = true;
  // A longer body fails the request as a transport error.
  std::size_t max_body_bytes = 1 << 20;
};

struct HttpsResult {
  enum class Outcome {
    kResponse,        // the server answered; status, reason and body are set
    kClientError,     // the client could not be set up; nothing was sent
    kTransportError,  // no connection, TLS failure, timeout, oversized body
  };
  Outcome outcome = Outcome::kTransportError;
  std::string error;  // the failure's text for the two failures
  long status = 0;
  std::string reason;  // "Service Unavailable"; the standard phrase when the server sent none
  std::string body;

  bool answered() const { return outcome == Outcome::kResponse; }
  bool success() const { return answered() && status >= 200 && status <= 299; }
};

HttpsResult https_request(const HttpsRequest& request);

// The standard reason phrase of an HTTP status ("Not Found"), empty when unknown.
std::string_view http_reason_phrase(long status);

}  // namespace quillora::platform
