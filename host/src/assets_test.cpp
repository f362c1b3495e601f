/*
 * Compresses small texts at run time into an asset table like the embedded one, then checks
 * lookup, decompression and MIME types against it. The fixture builds a fresh table for each of
 * its tests.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace glimra {
namespace {

// Owns the path and bytes that an EmbeddedAsset only points to.
struct Packed {
  std::string path;
  std::vector<unsigned char> bytes;
  std::size_t size;
};

Packed pack(std::string path, const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  // `size` goes in as the buffer's capacity and comes out as the number of bytes written, which is
  // why the buffer is cut to it afterwards.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return {std::move(path), std::move(out), text.size()};
}

class AssetsTest : public ::testing::Test {
 protected:
  AssetsTest() {
    packed_ = {pack("/index.html", "<!DOCTYPE html>doc"), pack("/assets/index-Cxk3UZYM.css", "body{}"),
               pack("/guide.html", "guide"), pack("/docs/index.html", "docs")};
    // The table points into packed_, so it is filled only once packed_ is complete. Adding to or
    // changing packed_ later could leave these pointers dangling.
    for (const auto& p : packed_) table_.push_back({p.path.c_str(), p.bytes.data(), p.bytes.size(), p.size});
  }
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> table_;
};

TEST_F(AssetsTest, LookupFallsBackToTheDocument) {
  // Covers each lookup step in turn. The last three match nothing and fall back to the document;
  // "/ASSETS/..." shows that case counts.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-Cxk3UZYM.css", "/assets/index-Cxk3UZYM.css"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/review/c1", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/ASSETS/index-Cxk3UZYM.css", "/index.html"},
  };
  for (const auto& [path, expected] : cases) {
    const EmbeddedAsset* a = find_asset(table_, path);
    ASSERT_NE(a, nullptr) << path;
    EXPECT_STREQ(a->path, expected) << path;
  }
}

TEST_F(AssetsTest, DecompressesToTheOriginalBytes) {
  auto css = decompress_asset(*find_asset(table_, "/assets/index-Cxk3UZYM.css"));
  ASSERT_TRUE(css.ok());
  EXPECT_EQ(*css, "body{}");

  EmbeddedAsset broken = table_[0];
  // The stream still decodes without error to its 18 bytes, but 19 are now recorded, so only the
  // size comparison can catch it. `broken` is a copy, so the table keeps its right size.
  broken.size += 1;  // recorded size disagrees with the stream
  auto bad = decompress_asset(broken);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "embedded asset /index.html is corrupt");
}

TEST(ContentType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Cm13CPYv.js", "text/javascript"},
      {"/assets/index-Cxk3UZYM.css", "text/css"},
      {"/x.svg", "image/svg+xml"},
      {"/x", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
  EXPECT_TRUE(is_document("/index.html"));
  EXPECT_FALSE(is_document("/assets/index-Cxk3UZYM.css"));
}

}  // namespace
}  // namespace glimra
