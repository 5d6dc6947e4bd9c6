/*
 * Turns a pasted setup token into an Access URL and downloads account sets from such a URL. A
 * token passes strict Base64 decoding, a UTF-8 test and a scheme test before claim_setup_token
 * sends its POST; fetch_accounts builds its GET from an Access URL the caller holds. Both then
 * take the same steps: split_user_info moves the credentials out of the address into Basic auth,
 * the request runs, the failure texts are redacted, and wipe_request clears the copies. That order
 * matters, because redaction reads the very strings the wipe clears. The outcome is judged last.
 */
#include "services/bank/simplefin/client/client.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/text.h"

namespace quillora::services::simplefin {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
// The part of a failed answer's body that is redacted before its first 200
// characters are quoted: wide enough that no address straddles the cut.
constexpr std::size_t kExcerptWindow = 4096;

// 0..63 for the standard alphabet, -1 otherwise.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict RFC 4648 Base64, or the description of the first fault.
Result<platform::SecretBytes> decode_base64_strict(std::string_view text) {
  const auto invalid = [](std::string description) {
    return AppError::validation("Setup token is not valid base64: " + description);
  };
  std::size_t symbols = text.size();
  // The first "=" ends the symbols only when nothing but "=" follows: "TQ==" has 2 symbols and 2
  // padding characters, while "T=Q=" is refused at offset 1. Whether the number of "=" is right is
  // checked further down.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '=') {
      if (text.find_first_not_of('=', i) == std::string_view::npos) {
        symbols = i;
        break;
      }
      return invalid("Invalid symbol 61, offset " + std::to_string(i) + ".");
    }
    if (base64_value(b) < 0)
      return invalid("Invalid symbol " + std::to_string(b) + ", offset " + std::to_string(i) + ".");
  }
  // Four symbols carry three bytes, and 2 or 3 left over carry one or two, but a single leftover
  // symbol has just 6 bits and can't make a byte.
  if (symbols % 4 == 1) return invalid("Invalid input length: " + std::to_string(symbols));
  const std::size_t padding = text.size() - symbols;
  // Padding must fill the last group of four exactly: 2 symbols need two "=", 3 need one. The
  // outer % 4 turns the 4 of a full group into 0.
  if (padding != (4 - symbols % 4) % 4) return invalid("Invalid padding");
  if (symbols % 4 != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two leftover symbols hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and 2
    // spare bits. The spare bits must be zero, or different texts would decode to the same bytes:
    // "TQ==" passes because Q is 16, "TR==" fails because R is 17 and 17 & 0x0F is 1.
    const int unused_mask = symbols % 4 == 2 ? 0x0F : 0x03;
    if ((base64_value(last) & unused_mask) != 0) {
      return invalid("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(symbols - 1) + ".");
    }
  }
  platform::SecretBytes out(symbols * 3 / 4);
  std::size_t o = 0;
  unsigned int acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Each symbol adds six bits, and a byte is taken as soon as eight are waiting. For "TQ==" acc
    // goes from 19 to 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 is 77, the byte "M". Bits
    // already used stay in acc until they shift out at the top; the 0xFF mask keeps them out of
    // the result.
    acc = (acc << 6) | static_cast<unsigned int>(base64_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.data()[o++] = static_cast<unsigned char>((acc >> bits) & 0xFF);
    }
  }
  acc = 0;
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound i + 2 < size keeps both digits inside the text, so a final "%4" is copied as it
    // is. Decoding is a single pass: "%2540" gives "%40", not "@".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A request address split into what goes on the wire and the credentials
// that go into the Authorization header instead.
struct SplitUrl {
  std::string request_url;  // without user-info
  std::optional<platform::BasicAuth> auth;
  std::string path;       // the path as written, for redaction
  std::string user_info;  // as written, for redaction
};

// For "u:p%40q@host/a?x=1" after the scheme, the user is "u", the password "p@q", the path "/a",
// and request_url is the scheme with "host/a?x=1". A text without "://" goes through whole, with
// no path and no auth.
SplitUrl split_user_info(std::string_view url) {
  SplitUrl out;
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    out.request_url = std::string(url);
    return out;
  }
  const std::size_t host_start = scheme_end + 3;
  // The authority stops at the first of these characters, so an "@" in the path or query is not
  // taken for the end of the user-info.
  std::size_t authority_end = url.find_first_of("/?#", host_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const std::string_view authority = url.substr(host_start, authority_end - host_start);
  const std::size_t path_end = url.find_first_of("?#", authority_end);
  out.path = std::string(
      url.substr(authority_end, (path_end == std::string_view::npos ? url.size() : path_end) - authority_end));
  // The last "@" is the separator, so an unescaped "@" in a password stays part of the password.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) {
    out.request_url = std::string(url);
    return out;
  }
  const std::string_view user_info = authority.substr(0, at);
  out.user_info = std::string(user_info);
  // The first colon splits, so a password may contain more of them. Without a colon the whole
  // user-info is the user name and the password keeps its default.
  const std::size_t colon = user_info.find(':');
  platform::BasicAuth auth;
  auth.user = percent_decode(user_info.substr(0, colon));
  if (colon != std::string_view::npos) auth.password = percent_decode(user_info.substr(colon + 1));
  out.auth = std::move(auth);
  out.request_url = std::string(url.substr(0, host_start)) + std::string(url.substr(host_start + at + 1));
  return out;
}

// The client's reason with every piece of `url` that could carry a
// credential taken out.
// `also` is a further address to take out whole (the stored Access URL
// beside the request's own).
std::string redacted(std::string_view reason, std::string_view url, const SplitUrl& split, std::string_view also = {}) {
  // These are views into split and the caller's strings, so redaction has to run before
  // wipe_request. The auth values are the decoded forms, which differ from the URL's own text
  // wherever it has %XX.
  std::vector<std::string_view> secrets{split.request_url};
  if (!also.empty()) secrets.push_back(also);
  // A path of "/" alone gives nothing away and is left out.
  if (split.path.size() > 1) secrets.push_back(split.path);
  if (split.auth) {
    secrets.push_back(split.auth->user);
    secrets.push_back(split.auth->password);
  }
  return platform::redact_reason(reason, url, std::span<const std::string_view>(secrets.data(), secrets.size()));
}

std::string status_text(long status) {
  const std::string_view phrase = platform::http_reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// A server error says nothing the user can act on but waiting: it reads as
// what happened, without the error page behind it.
AppError server_not_answering(long status) {
  return AppError::message("The bank's server is not answering (" + status_text(status) + "); try again later");
}

// request was filled by copying from split, so the credentials exist twice and both sides are
// cleared. Call it once the request has run and the failure texts are redacted; neither argument
// holds a usable address afterwards.
void wipe_request(platform::HttpsRequest& request, SplitUrl& split) {
  platform::wipe(request.url);
  platform::wipe(split.request_url);
  platform::wipe(split.path);
  platform::wipe(split.user_info);
  if (request.basic_auth) {
    platform::wipe(request.basic_auth->user);
    platform::wipe(request.basic_auth->password);
  }
  if (split.auth) {
    platform::wipe(split.auth->user);
    platform::wipe(split.auth->password);
  }
}

}  // namespace

// The whole address in decoded form is passed as one more piece to look for, since a server may
// echo it without its %XX escapes. The array holds just a view of that copy, so the wipe must
// follow the call.
std::string redact_access_url(std::string_view text, std::string_view access_url) {
  std::string decoded = percent_decode(access_url);
  const std::array<std::string_view, 1> also{decoded};
  std::string out = platform::redact_reason(text, access_url, also);
  platform::wipe(decoded);
  return out;
}

void redact_response_errors(std::vector<std::string>& errors, std::string_view access_url) {
  for (std::string& e : errors) e = redact_access_url(e, access_url);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx) and cuts where character n + 1
// starts, so no character is split. With n = 2, "aéb" gives its first three bytes. The result is a
// view, valid only as long as the text.
std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

Result<platform::SecretString> decode_setup_token(std::string_view setup_token) {
  const std::string_view token = platform::trim_white_space(setup_token);
  if (token.empty()) return AppError::validation("Setup token is empty");
  // Whatever makes a token unreadable (not Base64, not text, not an
  // address), the user's remedy is the same.
  const auto not_a_token = [] {
    return AppError::validation(
        "This doesn't look like a SimpleFIN setup token. Copy the whole token from SimpleFIN Bridge and paste it "
        "again.");
  };
  auto bytes = decode_base64_strict(token);
  if (!bytes.ok()) return not_a_token();
  // decoded and url are views into bytes, so the address is copied into a SecretString of its own
  // before bytes goes out of scope.
  const std::string_view decoded(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!platform::is_valid_utf8(decoded)) return not_a_token();
  const std::string_view url = platform::trim_white_space(decoded);
  if (url.starts_with(kHttps)) return platform::SecretString(std::string(url));
  if (url.starts_with(kHttp)) {
    return AppError::validation(
        "This setup token is for an http:// address. Quillora claims SimpleFIN tokens only over https.");
  }
  return not_a_token();
}

Result<platform::SecretString> claim_setup_token(std::string_view setup_token) {
  auto claim_url = decode_setup_token(setup_token);
  // Nothing has been sent yet, so a token refused here has not been spent.
  if (!claim_url.ok()) return std::move(claim_url).error();
  SplitUrl split = split_user_info(claim_url->str());
  platform::HttpsRequest request;
  request.method = "POST";
  request.url = split.request_url;
  request.timeout = kClaimTimeout;
  request.basic_auth = split.auth;
  platform::HttpsResult result = platform::https_request(request);
  // The reason and the failed body are redacted while split still holds the pieces to search for;
  // after wipe_request there would be nothing to match.
  const std::string reason = redacted(result.error, claim_url->str(), split);
  // A server's error page may echo the address it was asked for.
  const std::string failed_body =
      result.success()
          ? std::string()
          : redacted(first_characters(platform::sanitize_utf8(result.body), kExcerptWindow), claim_url->str(), split);
  wipe_request(request, split);
  if (result.outcome == platform::HttpsResult::Outcome::kClientError) {
    return AppError::internal("HTTP client init failed: " + reason);
  }
  if (!result.answered()) return AppError::internal("Claim POST failed: " + reason);
  // On success the body is the Access URL itself, so it goes into a SecretString and the plain
  // copy is cleared before the status is judged.
  platform::SecretString body(platform::sanitize_utf8(result.body));
  platform::wipe(result.body);
  if (!result.success()) {
    return AppError::validation("SimpleFIN claim returned HTTP " + status_text(result.status) + ": " +
                                std::string(first_characters(failed_body, 200)));
  }
  const std::string_view access_url = platform::trim_white_space(body.str());
  if (access_url.starts_with(kHttps)) return platform::SecretString(std::string(access_url));
  if (access_url.starts_with(kHttp)) {
    return AppError::parse("SimpleFIN returned an access URL that isn't https://, so it was not used.");
  }
  return AppError::parse("SimpleFIN claim returned non-URL response: " + std::string(first_characters(access_url, 80)));
}

Result<std::string> fetch_accounts(std::string_view access_url, std::optional<std::int64_t> start,
                                   std::optional<std::int64_t> end) {
  platform::SecretString base{std::string(access_url)};
  // Without this, a base ending in "/" would give "//accounts".
  if (base.str().ends_with('/')) base.str().pop_back();
  base.str() += "/accounts";
  const std::string start_text = start ? std::to_string(*start) : std::string();
  const std::string end_text = end ? std::to_string(*end) : std::string();
  platform::SecretString with_query;
  // A bound that is not given adds no parameter at all, rather than one with an empty value.
  if (start && end) {
    with_query.str() = platform::url_with_query(base.str(), {{"start-date", start_text}, {"end-date", end_text}});
  } else if (start) {
    with_query.str() = platform::url_with_query(base.str(), {{"start-date", start_text}});
  } else if (end) {
    with_query.str() = platform::url_with_query(base.str(), {{"end-date", end_text}});
  } else {
    with_query.str() = base.str();
  }
  // Splitting after the path and query are added gives a complete request_url that lacks just the
  // user-info, and a path for redaction that includes "/accounts".
  SplitUrl split = split_user_info(with_query.str());
  platform::HttpsRequest request;
  request.method = "GET";
  request.url = split.request_url;
  request.timeout = kDownloadTimeout;
  request.max_body_bytes = kMaxDownloadBytes;
  request.basic_auth = split.auth;
  platform::HttpsResult result = platform::https_request(request);
  // The reason may quote the request as sent or the stored Access URL.
  const std::string reason = redacted(result.error, with_query.str(), split, access_url);
  std::string failed_body;
  // A success body is not copied here; it is returned whole at the end.
  if (result.answered() && !result.success()) {
    failed_body = redacted(first_characters(platform::sanitize_utf8(result.body), kExcerptWindow), with_query.str(),
                           split, access_url);
  }
  wipe_request(request, split);
  if (result.outcome == platform::HttpsResult::Outcome::kClientError) {
    return AppError::internal("HTTP client init failed: " + reason);
  }
  if (!result.answered()) return AppError::internal("SimpleFIN GET failed: " + reason);
  // Tested before the general non-2xx case, so a 5xx answer is reported without quoting its page.
  if (result.status >= 500 && result.status <= 599) return server_not_answering(result.status);
  if (!result.success()) {
    return AppError::parse("SimpleFIN /accounts returned HTTP " + status_text(result.status) + ": " +
                           std::string(first_characters(failed_body, 200)));
  }
  // The text goes back unredacted. A caller must pass the errors it parses from it through
  // redact_response_errors before showing them, as the claim and the re-link do.
  return platform::sanitize_utf8(result.body);
}

}  // namespace quillora::services::simplefin
