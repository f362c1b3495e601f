#include "commands/search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "commands/dir_listing.h"
#include "commands/fs_util.h"
#include "commands/ignore.h"
#include "commands/real_path.h"
#include "commands/utf8_text.h"
#include "json_text.h"

namespace glimra {
namespace {

using fsutil::UniqueFd;

constexpr std::uint64_t kMaxSearchBytes = 4'194'304;
constexpr unsigned kMaxThreads = 8;

struct ListedFile {
  std::string disk_path;
  std::string rel_path;
};

bool is_directory(const std::string& root) {
  struct stat st {};
  return !fsutil::has_nul(root) && ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands `take` the files a listing shows, in its order: each directory's
// entries sorted by name bytes, sibling directories expanded last-pushed
// first. Stops early when `take` answers false.
template <class Take>
void walk_files(const std::string& root, const std::string& root_real, Take take) {
  std::vector<ListedFile> stack{{root, ""}};
  bool at_root = true;
  while (!stack.empty()) {
    ListedFile current = std::move(stack.back());
    stack.pop_back();
    std::vector<DirEntry> items = list_dir(current.disk_path, at_root, &root_real);
    at_root = false;
    std::sort(items.begin(), items.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& item : items) {
      if (item.is_dir && skipped_dir(item.name)) continue;
      const std::string name = fsutil::utf8_lossy(item.name);
      std::string rel = current.rel_path.empty() ? name : current.rel_path + "/" + name;
      std::string disk = current.disk_path;
      if (disk.empty() || disk.back() != '/') disk += '/';
      disk += item.name;
      if (item.is_dir) {
        stack.push_back({std::move(disk), std::move(rel)});
      } else if (!take(ListedFile{std::move(disk), std::move(rel)})) {
        return;
      }
    }
  }
}

// Valid UTF-8 with no NUL byte; ASCII runs are checked a word at a time.
bool is_text(std::string_view data) {
  if (std::memchr(data.data(), 0, data.size()) != nullptr) return false;
  std::size_t i = 0;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= data.size()) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + i, 8);
    if (word & kHigh) break;
    i += 8;
  }
  return fsutil::is_valid_utf8(data.substr(i));
}

// One searching thread's room for the file it reads, kept from file to file:
// no allocation or zero fill per file.
class ReadBuffer {
 public:
  char* room(std::size_t size) {
    if (size > capacity_) {
      capacity_ = std::max(size, capacity_ * 2);
      data_ = std::make_unique_for_overwrite<char[]>(capacity_);  // reads fill it
    }
    return data_.get();
  }
  // Grows to `size`, keeping the first `keep` bytes.
  char* grow(std::size_t size, std::size_t keep) {
    if (size <= capacity_) return data_.get();
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(bigger.get(), data_.get(), keep);
    data_ = std::move(bigger);
    capacity_ = size;
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// The searched folder, for opening its files so that they lie within it.
struct Root {
  std::string real;
  // The folder itself.
  UniqueFd fd;
  // How much of a walked file's path names the root and its "/".
  std::size_t prefix = 0;
};

// The whole file when it is a regular file of at most 4 MiB holding text,
// and lies within the root (whatever was swapped in since the walk saw it).
// The text lives in `buffer` until the next read.
std::optional<std::string_view> read_text(const std::string& path, const Root& root, ReadBuffer& buffer) {
  if (path.size() <= root.prefix) return std::nullopt;
  const UniqueFd fd = fsutil::open_within(root.fd.get(), root.real, path.c_str() + root.prefix,
                                          O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSearchBytes) return std::nullopt;
  // Room for one byte past the recorded size shows a file that grew meanwhile;
  // it may grow up to the limit and is read to its end. A file that holds
  // just its recorded size is whole at the first read: a regular file reads
  // short only at its end, so no second read to see the end.
  const auto recorded = static_cast<std::size_t>(st.st_size);
  std::size_t size = std::min<std::size_t>(recorded, kMaxSearchBytes) + 1;
  char* data = buffer.room(size);
  std::size_t have = 0;
  for (;;) {
    if (have == size) {
      if (have > kMaxSearchBytes) break;
      size = std::min<std::size_t>(have * 2, kMaxSearchBytes + 1);
      data = buffer.grow(size, have);
    }
    const ssize_t n = ::read(fd.get(), data + have, size - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have == recorded && recorded > 0 && have < size) break;
  }
  if (have > kMaxSearchBytes) return std::nullopt;
  const std::string_view text(data, have);
  if (!is_text(text)) return std::nullopt;
  return text;
}

// UTF-16 code units in a run of valid UTF-8: one per sequence, two for the
// four-byte ones (outside the basic plane).
std::uint64_t utf16_units(std::string_view utf8) {
  std::uint64_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The JIT's stack grows to this (per searching thread); the interpreter,
// which a line that needs more falls back to, may use this much heap.
constexpr PCRE2_SIZE kJitStackMax = 16 * 1024 * 1024;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

struct Pattern {
  Code code;
  // A literal without a line break cannot match across one, so it may be
  // looked for in the whole text; anything else is matched line by line.
  bool whole_text = false;
};

// Literal text goes through the same engine with PCRE2_LITERAL: its JIT is
// as fast as memmem here, and case folding comes for free.
Result<Pattern> compile(const SearchRequest& request) {
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(nullptr));
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  std::uint32_t options = PCRE2_UTF;
  if (!request.case_sensitive) options |= PCRE2_CASELESS;
  if (!request.regex) options |= PCRE2_LITERAL;
  int code = 0;
  PCRE2_SIZE offset = 0;
  Code compiled(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(request.query.data()), request.query.size(),
                              options, &code, &offset, context.get()));
  if (!compiled) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(code, message.data(), message.size());
    return fail("invalid regular expression: " + std::string(reinterpret_cast<const char*>(message.data())));
  }
  pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  const bool whole_text = !request.regex && request.query.find_first_of("\r\n") == std::string::npos;
  return Pattern{std::move(compiled), whole_text};
}

// One searching thread's match state: match data, a JIT stack larger than
// the default 32 KiB, and a bound on the interpreter's heap.
class Matcher {
 public:
  explicit Matcher(const pcre2_code* code)
      : code_(code),
        data_(pcre2_match_data_create_from_pattern(code, nullptr)),
        context_(pcre2_match_context_create(nullptr)),
        stack_(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr)) {
    if (stack_) pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
    pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
  }

  struct Hit {
    std::size_t start;
    std::size_t end;
  };
  // A hit, no hit, or the engine gave up (its limits) even without the JIT.
  struct Outcome {
    std::optional<Hit> hit;
    bool gave_up = false;
  };

  Outcome first_match(std::string_view subject, std::size_t from) const {
    int rc = match(subject, from, 0);
    // Out of JIT stack: the interpreter keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = match(subject, from, PCRE2_NO_JIT);
    if (rc == PCRE2_ERROR_NOMATCH) return {};
    if (rc < 0) return {std::nullopt, true};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
    return {Hit{ovector[0], ovector[1]}, false};
  }

 private:
  int match(std::string_view subject, std::size_t from, std::uint32_t options) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       options | PCRE2_NO_UTF_CHECK, data_.get(), context_.get());
  }

  const pcre2_code* code_;
  MatchData data_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
  std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack_;
};

// The text's lines as the page splits a file: at "\r\n", a lone "\r" or
// "\n". The next CR and LF are each looked up again only once passed, so
// a text with only one kind costs one pass over it.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text), next_lf_(find('\n', 0)), next_cr_(find('\r', 0)) {}

  // The end of the line that starts at `start` (its content ends there).
  std::size_t end_of(std::size_t start) {
    if (next_lf_ < start) next_lf_ = find('\n', start);
    if (next_cr_ < start) next_cr_ = find('\r', start);
    return std::min(next_lf_, next_cr_);
  }
  // Where the next line starts after a line ending at `end` (< size).
  std::size_t after(std::size_t end) const {
    return text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? end + 2 : end + 1;
  }

 private:
  std::size_t find(char c, std::size_t from) const {
    const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::size_t next_lf_;
  std::size_t next_cr_;
};

struct FileSearch {
  std::vector<SearchMatch> matches;
  // The 1-based line the engine gave up on, if it did.
  std::optional<std::uint64_t> gave_up;
};

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A long line is sent as the part around its match, never whole: a minified
// line of megabytes would otherwise travel once per match.
SearchMatch match_at(const std::string& path, std::uint64_t line, std::string_view content,
                     Matcher::Hit hit) {
  const std::uint64_t column = utf16_units(content.substr(0, hit.start));
  SearchMatch out{path, line, column + 1, utf16_units(content.substr(hit.start, hit.end - hit.start)), {}, 0};
  if (content.size() <= kMaxLineText) {
    out.text = std::string(content);
    return out;
  }
  std::size_t from = 0;
  if (column > 2 * kMatchLead) {
    // Back over kMatchLead units, a character at a time.
    from = hit.start;
    std::uint64_t units = 0;
    while (from > 0 && units < kMatchLead) {
      std::size_t at = from - 1;
      while (at > 0 && continues_character(content[at])) --at;
      units += from - at == 4 ? 2 : 1;
      from = at;
    }
    out.text_from = column - units;
  }
  std::size_t to = std::min(content.size(), std::min(hit.end, hit.start + kMaxLineText) + kMaxLineText);
  while (to < content.size() && to > from && continues_character(content[to])) --to;
  out.text = std::string(content.substr(from, to - from));
  return out;
}

// The lines of `text` that match, at most `limit` of them. Each line is its
// own subject, so a pattern never runs on past its line end and the cost
// stays linear in the text. A literal skips ahead through the whole text to
// its next hit first: lines without one cost nothing extra. The empty
// "line" after a final line break is not searched.
FileSearch search_lines(const Pattern& pattern, const Matcher& matcher, const std::string& path,
                        std::string_view text, std::size_t limit) {
  FileSearch out;
  Lines lines(text);
  std::size_t start = 0;
  std::uint64_t line = 1;
  while (start < text.size() && out.matches.size() < limit) {
    if (pattern.whole_text) {
      const Matcher::Outcome next = matcher.first_match(text, start);
      if (next.gave_up) {
        out.gave_up = line;
        break;
      }
      if (!next.hit) break;
      // Move to the hit's line.
      for (std::size_t end = lines.end_of(start); end < next.hit->start; end = lines.end_of(start)) {
        start = lines.after(end);
        ++line;
      }
    }
    const std::size_t end = lines.end_of(start);
    const std::string_view content = text.substr(start, end - start);
    const Matcher::Outcome found = matcher.first_match(content, 0);
    if (found.gave_up) {
      out.gave_up = line;
      break;
    }
    if (found.hit) out.matches.push_back(match_at(path, line, content, *found.hit));
    if (end >= text.size()) break;
    start = lines.after(end);
    ++line;
  }
  return out;
}

}  // namespace

Result<SearchEnd> search_files(const SearchRequest& request, const FileMatches& take,
                               const StartThread& start) {
  if (!is_directory(request.root)) return fail(request.root + " is not a directory");
  UniqueFd root_fd(::open(request.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::string> root_real =
      root_fd.valid() ? fsutil::real_path(root_fd.get()) : std::nullopt;
  if (!root_real) return fail(request.root + " is not a directory");
  auto pattern = compile(request);
  if (!pattern) return fail(pattern.error());
  SearchEnd end;
  if (request.query.empty()) return end;
  const Root root{*root_real, std::move(root_fd),
                  request.root.back() == '/' ? request.root.size() : request.root.size() + 1};

  const std::uint64_t max = request.max_results.value_or(kDefaultMaxResults);
  // One more than asked shows whether the cap cut anything.
  const std::size_t wanted =
      max >= std::numeric_limits<std::size_t>::max() ? max : static_cast<std::size_t>(max) + 1;

  // The walk, the readers and the collector overlap: files are searched as
  // the walk finds them and collected in listing order. Everything below
  // the mutex; a deque keeps slots in place as the walk adds more.
  struct Slot {
    ListedFile file;
    bool done = false;
    FileSearch found;
  };
  std::deque<Slot> slots;
  bool walked = false;
  bool stop = false;
  std::size_t next = 0;
  // The slot the collector waits for, if it waits: only that slot's reader,
  // or the walk's end, wakes it.
  std::optional<std::size_t> awaited;
  std::mutex mutex;
  std::condition_variable found_file;
  std::condition_variable searched_file;

  const auto walk = [&] {
    walk_files(request.root, *root_real, [&](ListedFile file) {
      {
        std::lock_guard lock(mutex);
        if (stop) return false;
        slots.push_back({std::move(file), false, {}});
      }
      found_file.notify_one();
      return true;
    });
    {
      std::lock_guard lock(mutex);
      walked = true;
    }
    found_file.notify_all();
    searched_file.notify_all();
  };

  const auto work = [&] {
    const Matcher matcher(pattern->code.get());
    ReadBuffer buffer;
    for (;;) {
      std::size_t i;
      ListedFile file;
      {
        std::unique_lock lock(mutex);
        found_file.wait(lock, [&] { return stop || next < slots.size() || walked; });
        if (stop || next >= slots.size()) return;
        i = next++;
        file = slots[i].file;
      }
      FileSearch found;
      if (auto text = read_text(file.disk_path, root, buffer)) {
        found = search_lines(*pattern, matcher, file.rel_path, *text, wanted);
      }
      bool wake;
      {
        std::lock_guard lock(mutex);
        slots[i].found = std::move(found);
        slots[i].done = true;
        wake = awaited == i;
      }
      if (wake) searched_file.notify_one();
    }
  };

  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  std::optional<std::string> gave_up;
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads + 1);  // no reallocation once a thread runs
    const auto started = [&](std::function<void()> fn) {
      try {
        workers.push_back(start ? start(std::move(fn)) : std::jthread(std::move(fn)));
        return true;
      } catch (const std::system_error&) {
        return false;
      }
    };
    // Without a thread of its own, the walk goes first, on this thread;
    // without readers, this thread reads every file itself.
    if (!started(walk)) walk();
    unsigned readers = 0;
    while (readers < threads && started(work)) ++readers;
    if (readers == 0) work();
    std::uint64_t taken = 0;
    for (std::size_t i = 0; !end.capped && !gave_up && !end.stopped; ++i) {
      FileSearch found;
      std::string path;
      {
        std::unique_lock lock(mutex);
        awaited = i;
        searched_file.wait(
            lock, [&] { return (i < slots.size() && slots[i].done) || (walked && i >= slots.size()); });
        awaited.reset();
        if (i >= slots.size()) break;
        found = std::move(slots[i].found);
        path = slots[i].file.rel_path;
      }
      if (found.matches.size() > max - taken) {
        found.matches.resize(static_cast<std::size_t>(max - taken));
        end.capped = true;
      }
      taken += found.matches.size();
      take(std::move(found.matches));
      // Lines past the one the engine gave up on were not searched: say so
      // rather than answer as if they held nothing.
      if (found.gave_up && !end.capped) {
        gave_up =
            "search gave up on " + path + ":" + std::to_string(*found.gave_up) + ": pattern too complex";
      }
      if (request.stopped && request.stopped()) end.stopped = true;
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    found_file.notify_all();
  }
  if (gave_up) return fail(*gave_up);
  return end;
}

Result<SearchAnswer> search_text(const SearchRequest& request, const StartThread& start) {
  SearchAnswer answer;
  auto end = search_files(
      request,
      [&](std::vector<SearchMatch>&& matches) {
        // The first file's lines are taken whole rather than moved one by one.
        if (answer.results.empty()) {
          answer.results = std::move(matches);
          return;
        }
        answer.results.insert(answer.results.end(), std::make_move_iterator(matches.begin()),
                              std::make_move_iterator(matches.end()));
      },
      start);
  if (!end) return fail(end.error());
  answer.capped = end->capped;
  return answer;
}

void append_search_files_json(std::string& out, const std::vector<SearchMatch>& matches) {
  out += '[';
  const std::string* path = nullptr;
  for (const SearchMatch& m : matches) {
    if (path == nullptr || m.path != *path) {
      if (path != nullptr) out += "]},";
      path = &m.path;
      out += "{\"path\":";
      append_json_string_ascii(out, m.path);
      out += ",\"lines\":[";
    } else {
      out += ',';
    }
    out += std::to_string(m.line);
    out += ',';
    out += std::to_string(m.column);
    out += ',';
    out += std::to_string(m.length);
    out += ',';
    if (m.text_from == 0) {
      append_json_string_ascii(out, m.text);
    } else {
      out += '[';
      out += std::to_string(m.text_from);
      out += ',';
      append_json_string_ascii(out, m.text);
      out += ']';
    }
  }
  if (path != nullptr) out += "]}";
  out += ']';
}

std::string search_answer_json(const SearchAnswer& answer) {
  std::string out = "{\"files\":";
  append_search_files_json(out, answer.results);
  out += ",\"capped\":";
  out += answer.capped ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace glimra
