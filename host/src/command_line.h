// The program's command line: `glimra-code-viewer [--automation] [FOLDER]`,
// `--help` and `--version`.
// Plain C++, so the rules are tested without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace glimra {

struct CommandLine {
  bool automation = false;  // allow WebDriver to drive the window
  bool help = false;        // print the usage and exit
  bool version = false;     // print the name and version and exit
  // The folder to open at start, absolute and without a trailing slash.
  std::optional<std::string> folder;
  // Set when the line cannot be used; the program prints it with the usage.
  std::string error;
};

// `args` without the program name; `cwd` makes a relative FOLDER absolute.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd);

std::string usage_text();

// What `--version` prints: the program's name and version on one line, as
// GNU tools do (the manual page is made from it and from the usage).
std::string version_text();

// Answers what needs no window: a mistake (the usage on stderr, status 2),
// --help and --version (on stdout, status 0). nullopt when a window is wanted.
std::optional<int> answer_without_window(const CommandLine& line);

// The folder as the native dialog would answer it: absolute, with "." and
// ".." resolved by text only (links stay as the user named them), without a
// trailing slash. The page keys a folder's draft by this text.
std::string absolute_folder(const std::string& folder, const std::string& cwd);

}  // namespace glimra
