// The raw asset table the build generates from the web build (see cmake/embed.cmake).
// Only embedded_assets.cpp reads it.
#pragma once

#include <cstddef>

namespace quillora::platform::embedded_data {

struct RawAsset {
  const char* path;            // request path, beginning with "/"
  const unsigned char* data;   // Brotli-compressed content
  std::size_t size;            // compressed size
  std::size_t original_size;   // size after decompression
};

// Sorted by path; kAssetCount may be 0 (the array then holds one unused entry).
extern const RawAsset kAssets[];
extern const std::size_t kAssetCount;
// "'sha256-…'" source expressions of the JavaScript assets.
extern const char* const kScriptDigests[];
extern const std::size_t kScriptDigestCount;
// The policy sent with every page response; lists the hashes of the page's inline scripts.
extern const char* const kContentSecurityPolicy;

}  // namespace quillora::platform::embedded_data
