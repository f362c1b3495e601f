/*
 * Drives SearchPages with made-up matches and a clock the test controls, and checks the pages its
 * sink receives. Sent parses each page back from JSON, so the tests see what a reader of the event
 * would see. One test holds time still to check sizes, one moves it to check the delay, and one
 * checks that a search without matches sends nothing.
 */
#include "commands/search_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace glimra {
namespace {

using Clock = SearchPages::Clock;

std::vector<SearchMatch> file(const std::string& path, int lines) {
  std::vector<SearchMatch> out;
  for (int i = 1; i <= lines; ++i) out.push_back({path, static_cast<std::uint64_t>(i), 1, 3, "hit <\"x\">"});
  return out;
}

// sink() captures this, so a Sent must stay in place and outlive the SearchPages that uses it.
struct Sent {
  std::vector<nlohmann::json> pages;
  EventSink sink() {
    return [this](std::string_view type, const JsonText& payload) {
      EXPECT_EQ(type, "search-page");
      pages.push_back(nlohmann::json::parse(payload.text));
    };
  }
  // Every page's lines as "path:line", in the order sent.
  std::vector<std::string> places() const {
    // A file's "lines" is one flat array with four values per match, the line number first, hence
    // the step of 4.
    std::vector<std::string> out;
    for (const auto& page : pages)
      for (const auto& f : page["files"])
        for (std::size_t i = 0; i < f["lines"].size(); i += 4)
          out.push_back(f["path"].get<std::string>() + ":" + std::to_string(f["lines"][i].get<int>()));
    return out;
  }
};

TEST(SearchPages, FirstPageAtOnceThenGrowingPagesOfWholeFilesInOrder) {
  Sent sent;
  const Clock::time_point t0{};
  SearchPages pages(7, sent.sink(), [&] { return t0; });  // time stands still: only sizes count
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    const std::string path = "src/f" + std::to_string(i) + ".c";
    auto lines = file(path, 3);
    for (const SearchMatch& m : lines) expected.push_back(path + ":" + std::to_string(m.line));
    pages.add(std::move(lines));
    pages.add({});  // a file without a match sends nothing
    // 66 files of 3 lines make 198, below the first limit of 200; the 67th brings 201 and sends.
    if (i == 65) {
      EXPECT_TRUE(sent.pages.empty()) << "198 lines wait for more";
    } else if (i == 66) {
      EXPECT_EQ(sent.pages.size(), 1u) << "the file reaching 200 lines sends the first page";
    }
  }
  // The last 597 lines stay below the third limit of 800, so only finish() sends them.
  const std::uint64_t count = pages.finish();
  EXPECT_EQ(count, sent.pages.size());
  EXPECT_EQ(sent.places(), expected);

  std::vector<std::size_t> sizes;
  for (std::size_t seq = 0; seq < sent.pages.size(); ++seq) {
    const auto& page = sent.pages[seq];
    EXPECT_EQ(page["search"], 7);
    EXPECT_EQ(page["seq"], seq);
    std::size_t lines = 0;
    for (const auto& f : page["files"]) {
      EXPECT_EQ(f["lines"].size(), 12u) << "a file is never split across pages";
      lines += f["lines"].size() / 4;
    }
    sizes.push_back(lines);
  }
  // 1,200 lines in files of 3: pages close at the first whole file reaching 200, 400, 800.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{201, 402, 597}));
  EXPECT_EQ(sent.pages[0]["files"][0]["lines"][3], "hit <\"x\">");
}

TEST(SearchPages, SparseLinesGoOutOnceTheDelayHasPassed) {
  Sent sent;
  Clock::time_point now{};
  SearchPages pages(1, sent.sink(), [&] { return now; });
  pages.add(file("a", 1));
  // One millisecond short of the delay, to pin the exact moment the page becomes due.
  now += SearchPages::kPageDelay - std::chrono::milliseconds(1);
  pages.add({});
  EXPECT_TRUE(sent.pages.empty());
  now += std::chrono::milliseconds(1);
  pages.add({});  // files without matches still let the waiting line go
  ASSERT_EQ(sent.pages.size(), 1u);
  // The clock has not moved since the last page and 2 lines are far below 400, so these wait for
  // finish().
  pages.add(file("b", 2));
  EXPECT_EQ(pages.finish(), 2u);
  EXPECT_EQ(sent.places(), (std::vector<std::string>{"a:1", "b:1", "b:2"}));
  EXPECT_EQ(pages.finish(), 2u) << "nothing waits, nothing more is sent";
}

TEST(SearchPages, NoMatchesNoPages) {
  Sent sent;
  SearchPages pages(3, sent.sink());
  pages.add({});
  EXPECT_EQ(pages.finish(), 0u);
  EXPECT_TRUE(sent.pages.empty());
}

}  // namespace
}  // namespace glimra
