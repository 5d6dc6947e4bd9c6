// The asset table of a build configured without the web interface (QUILLORA_EMBED_UI=OFF).
#include "platform/embedded_asset_data.h"

namespace quillora::platform::embedded_data {

const RawAsset kAssets[] = {{nullptr, nullptr, 0, 0}};
const std::size_t kAssetCount = 0;
const char* const kScriptDigests[] = {nullptr};
const std::size_t kScriptDigestCount = 0;
const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace quillora::platform::embedded_data
