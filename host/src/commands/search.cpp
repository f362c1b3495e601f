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

// The whole file when it is a regular file of at most 4 MiB holding text,
// and lies within the root (whatever was swapped in since the walk saw it).
std::optional<std::string> read_text(const std::string& path, const std::string& root_real) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto real = fsutil::real_path(fd.get());
  if (!real || !fsutil::lies_within(*real, root_real)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSearchBytes) return std::nullopt;
  // Room for one byte past the recorded size shows a file that grew meanwhile;
  // it may grow up to the limit and is read to its end.
  std::string data(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxSearchBytes) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have > kMaxSearchBytes) break;
      data.resize(std::min<std::size_t>(have * 2, kMaxSearchBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxSearchBytes) return std::nullopt;
  data.resize(have);
  if (!is_text(data)) return std::nullopt;
  return data;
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
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Literal text goes through the same engine with PCRE2_LITERAL: its JIT is
// as fast as memmem here, and case folding comes for free.
Result<Code> compile(const SearchRequest& request) {
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(nullptr));
  // "$" before "\r\n" as well, and "." never eats the "\r".
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  std::uint32_t options = PCRE2_UTF;
  if (!request.case_sensitive) options |= PCRE2_CASELESS;
  options |= request.regex ? PCRE2_MULTILINE : PCRE2_LITERAL;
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
  return compiled;
}

struct Hit {
  std::size_t start;
  std::size_t end;
};

std::optional<Hit> first_match(const pcre2_code* code, pcre2_match_data* data, std::string_view subject,
                               std::size_t from) {
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                             PCRE2_NO_UTF_CHECK, data, nullptr);
  // No match, or the engine gave up (match or depth limit): nothing more here.
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  return Hit{ovector[0], ovector[1]};
}

// The lines of `text` that match, at most `limit` of them. The engine runs
// over the whole text, so lines without a match cost nothing extra; a match
// that runs over a line break is tried again within its line alone.
std::vector<SearchMatch> search_lines(const pcre2_code* code, pcre2_match_data* data, const std::string& path,
                                      std::string_view text, std::size_t limit) {
  std::vector<SearchMatch> out;
  std::size_t pos = 0;
  std::uint64_t line = 1;
  std::size_t line_start = 0;  // of line number `line`
  while (pos <= text.size() && out.size() < limit) {
    std::optional<Hit> hit = first_match(code, data, text, pos);
    if (!hit) break;
    // Count the line breaks between the last line start and the match.
    for (const char* p = text.data() + line_start;;) {
      const void* nl = std::memchr(p, '\n', hit->start - static_cast<std::size_t>(p - text.data()));
      if (nl == nullptr) break;
      ++line;
      p = static_cast<const char*>(nl) + 1;
      line_start = static_cast<std::size_t>(p - text.data());
    }
    const void* nl = std::memchr(text.data() + hit->start, '\n', text.size() - hit->start);
    const std::size_t line_end =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    if (hit->end > line_end || (hit->start == text.size() && line_start == text.size())) {
      // Across a line break, or the empty "line" after a final line break.
      hit = hit->start == text.size()
                ? std::nullopt
                : first_match(code, data, text.substr(line_start, line_end - line_start), 0);
      if (hit) *hit = Hit{hit->start + line_start, hit->end + line_start};
    }
    if (hit) {
      std::string_view content = text.substr(line_start, line_end - line_start);
      if (content.ends_with('\r')) content.remove_suffix(1);
      std::string_view shown = content;
      if (shown.size() > kMaxLineText) {
        std::size_t cut = kMaxLineText;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut);
      }
      const std::size_t start = std::min(hit->start, line_start + content.size());
      const std::size_t end = std::min(hit->end, line_start + content.size());
      out.push_back({path, line, utf16_units(text.substr(line_start, start - line_start)) + 1,
                     utf16_units(text.substr(start, end - start)), std::string(shown)});
    }
    if (line_end >= text.size()) break;
    pos = line_end + 1;
    line_start = pos;
    ++line;
  }
  return out;
}

}  // namespace

Result<SearchAnswer> search_text(const SearchRequest& request, const StartThread& start) {
  if (!is_directory(request.root)) return fail(request.root + " is not a directory");
  const std::optional<std::string> root_real = fsutil::real_dir_path(request.root);
  if (!root_real) return fail(request.root + " is not a directory");
  auto code = compile(request);
  if (!code) return fail(code.error());
  SearchAnswer answer;
  if (request.query.empty()) return answer;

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
    std::vector<SearchMatch> matches;
  };
  std::deque<Slot> slots;
  bool walked = false;
  bool stop = false;
  std::size_t next = 0;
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
    MatchData data(pcre2_match_data_create_from_pattern(code->get(), nullptr));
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
      std::vector<SearchMatch> matches;
      if (auto text = read_text(file.disk_path, *root_real)) {
        matches = search_lines(code->get(), data.get(), file.rel_path, *text, wanted);
      }
      {
        std::lock_guard lock(mutex);
        slots[i].matches = std::move(matches);
        slots[i].done = true;
      }
      searched_file.notify_all();
    }
  };

  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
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
    for (std::size_t i = 0; !answer.capped; ++i) {
      std::vector<SearchMatch> matches;
      {
        std::unique_lock lock(mutex);
        searched_file.wait(
            lock, [&] { return (i < slots.size() && slots[i].done) || (walked && i >= slots.size()); });
        if (i >= slots.size()) break;
        matches = std::move(slots[i].matches);
      }
      for (SearchMatch& match : matches) {
        if (answer.results.size() >= max) {
          answer.capped = true;
          break;
        }
        answer.results.push_back(std::move(match));
      }
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    found_file.notify_all();
  }
  return answer;
}

std::string search_answer_json(const SearchAnswer& answer) {
  std::string out = "{\"files\":[";
  const std::string* path = nullptr;
  for (const SearchMatch& m : answer.results) {
    if (path == nullptr || m.path != *path) {
      if (path != nullptr) out += "]},";
      path = &m.path;
      out += "{\"path\":";
      append_json_string(out, m.path);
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
    append_json_string(out, m.text);
  }
  if (path != nullptr) out += "]}";
  out += "],\"capped\":";
  out += answer.capped ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace glimra
