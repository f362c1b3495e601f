/*
 * Gathers matches in waiting_ and hands them to the sink as numbered JSON pages; add() decides
 * when a page is due and finish() flushes the rest.
 */
#include "commands/search_pages.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "json_text.h"

namespace glimra {

SearchPages::SearchPages(std::uint64_t search, EventSink sink, std::function<Clock::time_point()> now)
    : search_(search), sink_(std::move(sink)), now_(std::move(now)), last_(now_()) {}

void SearchPages::add(std::vector<SearchMatch>&& lines) {
  if (waiting_.empty()) {
    waiting_ = std::move(lines);
  } else {
    waiting_.insert(waiting_.end(), std::make_move_iterator(lines.begin()),
                    std::make_move_iterator(lines.end()));
  }
  if (waiting_.empty()) return;
  // Tested only after the whole file is in, so a page may exceed its limit but never splits a
  // file.
  if (waiting_.size() >= page_size_ || now_() - last_ >= kPageDelay) send();
}

std::uint64_t SearchPages::finish() {
  if (!waiting_.empty()) send();
  return sent_;
}

void SearchPages::send() {
  std::string text =
      "{\"search\":" + std::to_string(search_) + ",\"seq\":" + std::to_string(sent_) + ",\"files\":";
  append_search_files_json(text, waiting_);
  text += '}';
  waiting_.clear();
  // Raised after the text is built: the first page carries seq 0, and finish() can return sent_ as
  // the count.
  ++sent_;
  page_size_ = std::min(page_size_ * 2, kLargestPage);
  last_ = now_();
  sink_(kSearchPageEvent, JsonText{std::move(text)});
}

}  // namespace glimra
