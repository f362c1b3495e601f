/*
 * Checks the exact policy text, the icon's size and two of its pixels, and the error for an empty
 * asset table.
 */
#include "app_context.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

TEST(AppContext, SecurityPolicyEndsWithTheKnowledgeServiceOrigin) {
  EXPECT_EQ(content_security_policy("rag.internal"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self' http://localhost:* http://127.0.0.1:* http://rag.internal:*");
}

TEST(AppContext, IconIs32By32Rgba) {
  Icon icon = make_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(icon.rgba[3], 0);                         // corner transparent
  // Pixel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, and its alpha is the fourth byte,
  // 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // centre opaque
}

TEST(AppContext, RefusesAPageWithoutItsDocument) {
  // An empty table leaves find_asset without even its last fallback, so it returns null.
  auto ctx = build_app_context({});
  ASSERT_FALSE(ctx.ok());
  EXPECT_EQ(ctx.error(), "the page document index.html is not embedded");
}

}  // namespace
}  // namespace glimra
