/*
 * Compares whole event texts, so key order and spacing count too; a quote inside the type must
 * come out escaped.
 */
#include "events/page_event.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

TEST(PageEventText, WrapsTheTypeAndThePayloadAsOneObject) {
  EXPECT_EQ(page_event_text("files-changed", JsonText{R"({"root":"/p","paths":[]})"}),
            R"({"type":"files-changed","payload":{"root":"/p","paths":[]}})");
  EXPECT_EQ(page_event_text("a\"b", JsonText{"null"}), R"({"type":"a\"b","payload":null})");
}

}  // namespace
}  // namespace glimra
