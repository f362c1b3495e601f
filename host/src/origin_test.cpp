/*
 * Runs is_app_origin() over a table of URIs, each paired with the verdict it must give.
 */
#include "origin.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

TEST(IsAppOrigin, Table) {
  // Letter case is free in the scheme but not in the host, and the host must match whole: both
  // "ap" and "app.evil.example" are foreign.
  const std::pair<const char*, bool> cases[] = {
      {"glimra://app", true},
      {"glimra://app/", true},
      {"glimra://app/index.html", true},
      {"glimra://app/index.html?x=1#top", true},
      {"glimra://app#top", true},
      {"GLIMRA://app/index.html", true},
      {"glimra://APP/index.html", false},
      {"glimra://app.evil.example/", false},
      {"glimra://app:80/", false},
      {"glimra://app@evil/", false},
      {"glimra://ap", false},
      {"glimra:app/index.html", false},
      {"http://app/index.html", false},
      {"http://localhost:7145/", false},
      {"about:blank", false},
      {"", false},
      {"file:///index.html", false},
  };
  // Printing uri names the failing row, and EXPECT_EQ lets the remaining rows run.
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_origin(uri), expected) << uri;
}

}  // namespace
}  // namespace glimra
