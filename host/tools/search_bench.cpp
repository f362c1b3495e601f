// Times the host's own part of a paged search: the search alone, and the
// search with its pages made (JSON text per page), without the web view.
// Prints one line per round: "<search ms> <paged ms> <lines> <pages> <bytes>".
// Usage: search_bench ROOT QUERY [ROUNDS]   (literal, case-sensitive, no cap)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "commands/search.h"
#include "commands/search_pages.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: search_bench ROOT QUERY [ROUNDS]\n");
    return 2;
  }
  glimra::SearchRequest req{argv[1], argv[2], true, false, std::numeric_limits<std::uint64_t>::max()};
  const int rounds = argc == 4 ? std::atoi(argv[3]) : 1;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::size_t lines = 0;
    auto end = glimra::search_files(req, [&](std::vector<glimra::SearchMatch>&& m) { lines += m.size(); });
    if (!end) {
      std::fprintf(stderr, "search_bench: %s\n", end.error().c_str());
      return 1;
    }
    const double search_ms = ms_since(start);
    start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    glimra::SearchPages out(
        1, [&](std::string_view, const glimra::JsonText& page) { bytes += page.text.size(); });
    end = glimra::search_files(req, [&](std::vector<glimra::SearchMatch>&& m) { out.add(std::move(m)); });
    const std::uint64_t pages = out.finish();
    std::printf("%.2f %.2f %zu %llu %zu\n", search_ms, ms_since(start), lines,
                static_cast<unsigned long long>(pages), bytes);
    std::fflush(stdout);
  }
  return 0;
}
