// The SimpleFIN exchanges: a setup token decoded to its claim URL, the claim
// that trades it (once) for an Access URL, and the account-set download from
// an Access URL.
//
// Secrets. The setup token, the claim URL and the Access URL are the user's
// credentials: they are held in wiped buffers, sent only over https, and
// never put into an error text. A URL's user-info travels only as an HTTP
// Basic Authorization header (user name and password percent-decoded), never
// in the request line. Every client reason passes platform::redact_reason
// with the URL, its user-info and path before it reaches a message.
//
// Every call builds its own client with one total time-out (30 s for the
// claim, 60 s for the download), follows no redirect, makes one request and
// never retries. The body is read whole (at most kMaxDownloadBytes) and
// turned into UTF-8, each invalid byte becoming U+FFFD; the status is judged
// after the body. Messages show a status as "403 Forbidden" (or "{code}
// <unknown status code>") and quote at most 200 characters of a body.
//
// Thread safety: nothing is shared; any number of calls may run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "platform/secret.h"

namespace quillora::services::simplefin {

inline constexpr std::chrono::seconds kClaimTimeout{30};
inline constexpr std::chrono::seconds kDownloadTimeout{60};
// A year of a busy subscription stays well below this.
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{64} << 20;

// The claim URL of a pasted setup token (standard Base64, strictly: canonical
// padding, zero unused bits, no other character), with Unicode white space
// trimmed around the token and around the decoded text. Validation errors:
// "Setup token is empty"; "This setup token is for an http:// address.
// Quillora claims SimpleFIN tokens only over https."; and for a token that is
// not Base64, not UTF-8 once decoded or not an address: "This doesn't look
// like a SimpleFIN setup token. Copy the whole token from SimpleFIN Bridge
// and paste it again."
Result<platform::SecretString> decode_setup_token(std::string_view setup_token);

// Decodes the token (no request when that fails), POSTs an empty body to the
// claim URL and answers the trimmed Access URL. Errors: the decoder's;
// Internal "HTTP client init failed: {}", "Claim POST failed: {}"; Validation
// "SimpleFIN claim returned HTTP {status}: {body excerpt}"; Parse "SimpleFIN
// returned an access URL that isn't https://, so it was not used." for an
// "http://" answer and "SimpleFIN claim returned non-URL response: {first 80
// characters}" for any other. The token is spent once the server accepted it.
Result<platform::SecretString> claim_setup_token(std::string_view setup_token);

// GETs the Access URL with one trailing "/" dropped and "/accounts" appended,
// with "start-date" then "end-date" (decimal Unix seconds) when given, and
// answers the body as text, unparsed. Errors: Internal "HTTP client init
// failed: {}", "SimpleFIN GET failed: {}"; for a 5xx status the message
// alone "The bank's server is not answering ({status}); try again later";
// for any other non-2xx Parse "SimpleFIN /accounts returned HTTP {status}:
// {body excerpt}".
Result<std::string> fetch_accounts(std::string_view access_url, std::optional<std::int64_t> start,
                                   std::optional<std::int64_t> end);

// `text` with every occurrence of the Access URL, its user-info, user name
// and password, each as written and percent-decoded, and their Basic form
// replaced by "[redacted]" (platform::redact_reason: empty pieces skipped,
// pieces under four characters only as whole words). Occurrences that overlap
// are taken out as one run, so no part of a piece is left beside a
// replacement. For every text a SimpleFIN server sent that others may read:
// a downloaded body, the account set's errors, a failed answer.
std::string redact_access_url(std::string_view text, std::string_view access_url);

// The response's errors with the Access URL taken out (redact_access_url):
// they travel on as claim and sync warnings and into stored error texts.
void redact_response_errors(std::vector<std::string>& errors, std::string_view access_url);

// The first `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n);

}  // namespace quillora::services::simplefin
