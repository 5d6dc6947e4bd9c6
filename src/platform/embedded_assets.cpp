/*
 * Answers request paths from the table of compressed web files built into the program. find_asset
 * tries a few spellings of the path with lookup, unpacks the first hit with decompress and labels
 * it by the entry's own extension, not the request's. The table is constant and each request
 * unpacks afresh, so there is no shared state to guard.
 */
#include "platform/embedded_assets.h"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

#include "platform/embedded_asset_data.h"

namespace quillora::platform {
namespace {

using embedded_data::kAssetCount;
using embedded_data::kAssets;
using embedded_data::RawAsset;

// The binary search needs kAssets sorted by path in byte order. The end comes from kAssetCount,
// not the array's length, since an empty table still holds one unused entry.
const RawAsset* lookup(std::string_view path) {
  const RawAsset* begin = kAssets;
  const RawAsset* end = kAssets + kAssetCount;
  const RawAsset* it = std::lower_bound(begin, end, path, [](const RawAsset& a, std::string_view p) {
    return std::string_view(a.path) < p;
  });
  if (it != end && std::string_view(it->path) == path) return it;
  return nullptr;
}

std::optional<std::string> decompress(const RawAsset& a) {
  std::string out(a.original_size, '\0');
  // Goes in as the room in out and comes back as the bytes written; a count short of original_size
  // is treated as a failure too.
  size_t decoded = out.size();
  if (BrotliDecoderDecompress(a.size, a.data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != a.original_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},         {".png", "image/png"},          {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},     {".json", "application/json"},  {".woff2", "font/woff2"},
      {".txt", "text/plain"},       {".webp", "image/webp"},        {".jpg", "image/jpeg"},
  };
  for (const auto& t : kTypes) {
    // The dot is part of each extension and case counts, so "/data.json" does not match ".js", and
    // "/A.PNG" falls through to the default.
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return t.type;
  }
  return "application/octet-stream";
}

bool has_asset(std::string_view path) { return lookup(path) != nullptr; }

std::optional<ServedAsset> find_asset(std::string_view request_path) {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  // Only the fallbacks use the trimmed form: "/reports/" is looked up as it stands, then as
  // "/reports.html" and "/reports/index.html".
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const RawAsset* hit = lookup(path);
  if (!hit) hit = lookup(trimmed + ".html");
  // A path of slashes alone, such as "//", trims to "/", and appending to that would give
  // "//index.html".
  if (!hit) hit = lookup(trimmed == "/" ? "/index.html" : trimmed + "/index.html");
  if (!hit) hit = lookup("/index.html");
  if (!hit) return std::nullopt;
  auto body = decompress(*hit);
  if (!body) return std::nullopt;
  return ServedAsset{hit->path, std::string(content_type_for(hit->path)), std::move(*body)};
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> out;
  out.reserve(kAssetCount);
  for (std::size_t i = 0; i < kAssetCount; ++i) out.emplace_back(kAssets[i].path);
  return out;
}

std::vector<std::string> script_digests() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < embedded_data::kScriptDigestCount; ++i) {
    out.emplace_back(embedded_data::kScriptDigests[i]);
  }
  return out;
}

std::string_view content_security_policy() { return embedded_data::kContentSecurityPolicy; }

}  // namespace quillora::platform
