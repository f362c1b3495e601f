// The page's files, stored brotli-compressed in the program, and how a
// request path of the app's origin finds one.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace glimra {

struct EmbeddedAsset {
  const char* path;  // request path, e.g. "/index.html"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;  // original size
};

// The table generated at build time (linked into the app only).
std::span<const EmbeddedAsset> embedded_assets();

// Exact path, then path + ".html", path + "/index.html", then "/index.html";
// the origin's root means "/index.html". Null when even that is missing.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// Bare MIME type for the path's extension.
std::string_view content_type_for(std::string_view path);

// Documents are served under the content security policy.
bool is_document(std::string_view path);

}  // namespace glimra
