// Text search across a project: the files a listing would show (same walk,
// same skipped directories, no links, no entry limit), each read whole and
// searched line by line, in parallel, answered in listing order.
//
// Answer (JSON, keys in this order), grouped by file and flat within a file
// to keep large answers small and quick to parse on their way to the page:
//   {"files": [{"path": P, "lines": [line, column, length, text, line, …]}, …],
//    "capped": bool}
// - path: root-relative, "/"-separated, as in a listing; files in listing
//   order, each with at least one line;
// - line: 1-based; lines end at "\r\n", a lone "\r" or "\n", as the page splits
//   a file, and a match never reaches past its line;
// - column, length: the first match on the line, 1-based column and length in
//   UTF-16 code units, so the page can mark it in `text` as it is;
// - text: the line; of a line over kMaxLineText bytes, the part around the
//   match (kMatchLead UTF-16 units before a match that lies further in, up to
//   kMaxLineText bytes after it, cut at character boundaries), given as
//   [from, text] where `from` (UTF-16 units, 0-based) is where it starts in
//   the line when that is not the line's start;
// - capped: true when more lines matched than the answer holds.
// Files over 4 MiB, files that are not valid UTF-8 and files holding a NUL
// byte are skipped, as are files and directories that cannot be read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "result.h"

namespace glimra {

inline constexpr std::uint64_t kDefaultMaxResults = 1000;
inline constexpr std::size_t kMaxLineText = 2000;
// The text kept before a match that lies further into a long line than twice this.
inline constexpr std::uint64_t kMatchLead = 24;

struct SearchRequest {
  std::string root;
  std::string query;
  bool case_sensitive = false;
  // Otherwise the query is literal text.
  bool regex = false;
  std::optional<std::uint64_t> max_results;
  // Asked between files; true ends the search early (a newer one replaced it).
  std::function<bool()> stopped = nullptr;
};

struct SearchMatch {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t length = 0;
  std::string text;
  // Where `text` starts in the line, in UTF-16 units.
  std::uint64_t text_from = 0;
};

struct SearchAnswer {
  std::vector<SearchMatch> results;
  bool capped = false;
};

// How a search handed out in files ended.
struct SearchEnd {
  bool capped = false;
  // `stopped` answered true before every file was searched.
  bool stopped = false;
};

// Receives one searched file's matching lines (possibly none), file after
// file in listing order.
using FileMatches = std::function<void(std::vector<SearchMatch>&& lines)>;

// Starts a thread running the function; throws std::system_error when the
// system has none to give (a process limit). Empty: std::jthread's own.
using StartThread = std::function<std::jthread(std::function<void()>)>;

// Fails with "<root> is not a directory", "invalid regular expression: <reason>",
// or "search gave up on <path>:<line>: pattern too complex" when the engine
// exhausts its limits on a line (its stack, then the interpreter's heap).
// An empty query matches nothing. Where threads cannot be started, the
// search makes do with fewer, down to the calling thread alone.
Result<SearchAnswer> search_text(const SearchRequest& request, const StartThread& start = {});

// The same search, each file's lines handed to `take` as soon as that file
// and every file before it are searched; at most the cap in all. Fails as
// search_text does, after handing out what came before the failure.
Result<SearchEnd> search_files(const SearchRequest& request, const FileMatches& take,
                               const StartThread& start = {});

// The answer as compact JSON text, keys in the documented order, in ASCII
// alone (append_json_string_ascii).
std::string search_answer_json(const SearchAnswer& answer);

// The answer's "files" array for these matches (in listing order), appended.
void append_search_files_json(std::string& out, const std::vector<SearchMatch>& matches);

}  // namespace glimra
