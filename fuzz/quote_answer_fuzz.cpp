// Any bytes, answered by either quote service with any status: a quote,
// none, or an error, never a crash; a price is always finite, and no error
// text carries the request's key.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/investing/quotes/quote_providers.h"

namespace {

constexpr std::string_view kKey = "FuzzKey0123456789";
constexpr std::string_view kUrl = "https://quotes.example/query?function=GLOBAL_QUOTE&symbol=IBM&apikey=FuzzKey0123456789";

void check(const quillora::services::quotes::QuoteAnswer& answer) {
  if (answer.ok()) {
    if (*answer && !std::isfinite((*answer)->price)) std::abort();
    return;
  }
  if (answer.error().display().find(kKey) != std::string::npos) std::abort();
}

}  // namespace

// The first byte picks the service, the next two the status; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace q = quillora::services::quotes;
  if (size < 3) return 0;
  const long status = 100 + (data[1] << 8 | data[2]) % 500;
  const std::string_view body(reinterpret_cast<const char*>(data + 3), size - 3);
  if (data[0] & 1) {
    check(q::read_eodhd_answer(status, body, "IBM", kUrl, kKey));
  } else {
    check(q::read_alpha_vantage_answer(status, body, kUrl, kKey));
  }
  return 0;
}
