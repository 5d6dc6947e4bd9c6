// The web interface compiled into the program: every file of the web build, stored
// Brotli-compressed, served by the loopback host and by the window's custom scheme alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

struct ServedAsset {
  std::string path;          // the table entry that answered
  std::string content_type;  // from the entry's extension
  std::string body;          // decompressed content
};

// Answers a request path (no query or fragment). Lookup order: the path itself, the path
// with ".html" appended, the path followed by "/index.html", then "/index.html"; so every
// path answers with the page. The empty path and "/" mean "/index.html". nullopt only
// when the table is empty (a build without the web interface) or an entry fails to
// decompress.
std::optional<ServedAsset> find_asset(std::string_view request_path);

// Whether the table holds exactly this path (no fallback).
bool has_asset(std::string_view path);

// Every path in the table, sorted.
std::vector<std::string> asset_paths();

// "text/html", "text/javascript", "text/css", "image/png", ...; "application/octet-stream"
// for extensions the table does not use.
std::string_view content_type_for(std::string_view path);

// The "'sha256-…'" digests of the JavaScript assets (line endings normalised to LF).
std::vector<std::string> script_digests();

// The Content-Security-Policy value for page responses.
std::string_view content_security_policy();

}  // namespace quillora::platform
