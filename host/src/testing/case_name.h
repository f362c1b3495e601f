// Readable names for parameterised test cases, so that a failure reads as
// "dotdot_slash_a" or "fifo_refused" rather than as the case's raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace glimra::testing {

// Letters and digits stay; every other byte becomes a word between
// underscores, so different texts keep different names.
inline std::string case_name(std::string_view text) {
  if (text.empty()) return "empty";
  std::string out;
  const auto word = [&](std::string_view w) {
    if (!out.empty() && out.back() != '_') out += '_';
    out += w;
    out += '_';
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += ch;
      continue;
    }
    switch (c) {
      case '.':
        word("dot");
        break;
      case '/':
        word("slash");
        break;
      case '\\':
        word("bs");
        break;
      case ':':
        word("colon");
        break;
      case ' ':
        word("sp");
        break;
      case '-':
        word("dash");
        break;
      case '_':
        word("us");
        break;
      case '?':
        word("q");
        break;
      case '#':
        word("hash");
        break;
      case '@':
        word("at");
        break;
      case '%':
        word("pct");
        break;
      case '\n':
        word("lf");
        break;
      case '\r':
        word("cr");
        break;
      default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "x%02X", c);
        word(hex);
      }
    }
  }
  while (out.size() > 1 && out.back() == '_') out.pop_back();
  return out;
}

template <class P>
std::string describe(const P& p) {
  if constexpr (std::convertible_to<const P&, std::string_view>) {
    return case_name(std::string_view(p));
  } else if constexpr (std::integral<P>) {
    return std::to_string(p);
  } else if constexpr (requires {
                         p.has_value();
                         *p;
                       }) {
    return p ? describe(*p) : "none";
  } else if constexpr (requires {
                         p.first;
                         p.second;
                       }) {
    return describe(p.first) + "__" + describe(p.second);
  } else {
    static_assert(
        requires { p.name; }, "give the case a name field or use CaseNameBy");
    return case_name(p.name);
  }
}

// Name generator for INSTANTIATE_TEST_SUITE_P: texts, numbers, optional
// texts, pairs and cases with a `name` field.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return describe(info.param);
  }
};

// Name generator taking the name from one field of the case.
template <class Case, class Field>
auto CaseNameBy(Field Case::*field) {
  return [field](const ::testing::TestParamInfo<Case>& info) { return describe(info.param.*field); };
}

}  // namespace glimra::testing
