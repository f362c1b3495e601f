/*
 * Builds the values the window needs at start: the security policy text, the drawn icon and a
 * checked set of page assets. build_app_context ties them together and fails early when the page
 * document is absent or does not decompress.
 */
#include "app_context.h"

#include <cmath>
#include <cstdlib>

#ifndef GLIMRA_RAG_HOST
#define GLIMRA_RAG_HOST "localhost"
#endif

namespace glimra {

std::string content_security_policy(std::string_view rag_host) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self' http://localhost:* http://127.0.0.1:* http://" +
         std::string(rag_host) + ":*";
}

Icon make_window_icon() {
  // The brand mark: an accent diamond with a dark inner diamond and a dot.
  constexpr int kSize = 32;
  Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  // The centre lies between pixels, at 15.5, so the drawing is symmetric. Pixel (16, 16) has
  // distance 1 and gets the accent; the corner (0, 0) has 31 and stays transparent.
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double d = std::abs(x - c) + std::abs(y - c);  // diamond distance
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      if (d <= 15.0) {
        a = 255;
        if (d > 11.0 || d <= 4.0) {
          r = 0x35, g = 0xd2, b = 0x9a;  // accent
        } else {
          r = 0x0f, g = 0x11, b = 0x15;  // background
        }
        if (d > 14.0) a = static_cast<std::uint8_t>(255 * (15.0 - d) + 0.5);  // soft edge
      }
      auto* p = &icon.rgba[(y * kSize + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  }
  return icon;
}

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets) {
  AppContext ctx;
  ctx.csp = content_security_policy(GLIMRA_RAG_HOST);
  ctx.assets = assets;
  const EmbeddedAsset* index = find_asset(assets, "/index.html");
  // find_asset also tries longer names such as "/index.html.html", so a hit alone does not prove
  // that the document itself is there.
  if (!index || std::string_view(index->path) != "/index.html") {
    return fail("the page document index.html is not embedded");
  }
  // Decompressed only to prove it is intact; the text is then dropped.
  auto doc = decompress_asset(*index);
  if (!doc) return fail(doc.error());
  ctx.icon = make_window_icon();
  return ctx;
}

}  // namespace glimra
