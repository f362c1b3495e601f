/*
 * Finds a page file for a request path, unpacks it and names its MIME type. Lookup tries ever
 * looser forms of the path and ends at the page document, so a missing file is not reported as
 * such while that document exists.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace glimra {
namespace {

const EmbeddedAsset* exact(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& a : table) {
    if (path == a.path) return &a;
  }
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  std::string p(path.empty() || path == "/" ? "/index.html" : path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (auto* a = exact(table, p)) return a;
  // "/guide" finds "/guide.html" here.
  if (auto* a = exact(table, p + ".html")) return a;
  // Slashes are dropped so that "/docs" and "/docs/" both become "/docs/index.html".
  std::string dir = p;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (auto* a = exact(table, dir + "/index.html")) return a;
  return exact(table, "/index.html");
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(asset.compressed_size, asset.data, &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  // Both tests are needed: a stream longer than the recorded size does not fit the buffer and
  // fails in the decoder, while a shorter one succeeds but reports fewer bytes.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return fail(std::string("embedded asset ") + asset.path + " is corrupt");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  // The leading dot is part of each suffix, so ".js" matches neither "/a.mjs" nor "/a.json" and
  // the order of the table does not matter. The comparison is case-sensitive.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(path, ext)) return type;
  }
  return "application/octet-stream";
}

bool is_document(std::string_view path) { return ends_with(path, ".html"); }

}  // namespace glimra
