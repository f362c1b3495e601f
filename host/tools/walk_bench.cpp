// Times the host's own part of listing a folder: the walk and the JSON text,
// without the web view. Prints one line per round: "<ms> <entries> <bytes>".
// Usage: walk_bench ROOT [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "commands/files.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: walk_bench ROOT [ROUNDS]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 1;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto entries = glimra::read_tree(root, std::numeric_limits<std::uint64_t>::max());
    if (!entries) {
      std::fprintf(stderr, "walk_bench: %s\n", entries.error().c_str());
      return 1;
    }
    const std::string text = glimra::tree_json(*entries);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.2f %zu %zu\n", took.count(), entries->size(), text.size());
    std::fflush(stdout);
  }
  return 0;
}
