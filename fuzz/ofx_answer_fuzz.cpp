// Any bytes, answered by a bank's OFX server with any status, read as a
// sync reads them: a statement or one error, never a crash, and no error
// text carries the request's secrets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/import/ofx/client/ofx_client.h"
#include "services/import/ofx/parser.h"

namespace {

constexpr std::string_view kUrl = "https://ofx.example/ofx?session=s3cret-session";
constexpr std::array<std::string_view, 3> kSecrets = {"fuzzuser", "Fuzz&Pass<word>", "000123456789"};

}  // namespace

// The first two bytes give the status; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ofx = quillora::services::ofx;
  if (size < 2) return 0;
  const long status = 100 + (data[0] << 8 | data[1]) % 500;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto text = ofx::client::read_ofx_answer(status, body, kUrl, kSecrets);
  if (!text.ok()) {
    const std::string shown = text.error().display();
    for (const std::string_view secret : kSecrets) {
      if (shown.find(secret) != std::string::npos) std::abort();
    }
    if (shown.find("session=s3cret-session") != std::string::npos) std::abort();
    return 0;
  }
  (void)ofx::parse_ofx(*text);
  return 0;
}
