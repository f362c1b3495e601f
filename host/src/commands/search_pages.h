// A search's matches handed to the page in pages while the search runs, so
// the first results show long before a large search ends. Each page is one
// "search-page" event:
//   {"search": id, "seq": n, "files": [...]}   (files as in search_text's answer)
// seq counts from 0; pages hold whole files, in listing order. The first
// page goes out at kFirstPage lines, later ones at twice the size of the one
// before (up to kLargestPage), and any lines waiting go out once kPageDelay
// has passed since the last page, so sparse results still show as found.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/search.h"
#include "events/page_event.h"

namespace glimra {

inline constexpr std::string_view kSearchPageEvent = "search-page";

class SearchPages {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kFirstPage = 200;
  static constexpr std::size_t kLargestPage = 6400;
  static constexpr Clock::duration kPageDelay = std::chrono::milliseconds(100);

  SearchPages(std::uint64_t search, EventSink sink, std::function<Clock::time_point()> now = Clock::now);

  // One file's lines (none is fine: the delay is looked at all the same).
  void add(std::vector<SearchMatch>&& lines);
  // Sends what waits; answers how many pages were sent in all.
  std::uint64_t finish();

 private:
  void send();

  std::uint64_t search_;
  EventSink sink_;
  std::function<Clock::time_point()> now_;
  std::vector<SearchMatch> waiting_;
  std::size_t page_size_ = kFirstPage;
  std::uint64_t sent_ = 0;
  Clock::time_point last_;
};

}  // namespace glimra
