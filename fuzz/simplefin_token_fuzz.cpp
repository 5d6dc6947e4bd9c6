// Any bytes, pasted as a SimpleFIN setup token: a claim address or a
// refusal, never a crash; the address taken out of a text that holds it
// leaves none of it behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/bank/simplefin/client/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sf = quillora::services::simplefin;
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  auto url = sf::decode_setup_token(token);
  if (!url.ok()) return 0;
  const std::string address = url->str();
  const std::string text = "GET " + address + " failed: " + address;
  if (sf::redact_access_url(text, address).find(address) != std::string::npos) std::abort();
  return 0;
}
