/*
 * Reads the arguments into a CommandLine, makes the folder absolute by text alone, and answers the
 * cases that need no window. Parsing never stops at a mistake: it records the first one and goes
 * on, and answer_without_window later turns it into output and an exit status.
 */
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app_context.h"

namespace glimra {

std::string absolute_folder(const std::string& folder, const std::string& cwd) {
  std::filesystem::path path(folder);
  if (path.is_relative()) path = std::filesystem::path(cwd) / path;
  // Normalising can leave a slash at the end: "." in "/work/here" becomes "/work/here/". The loop
  // below removes it, but its size test keeps the root "/" whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd) {
  CommandLine line;
  bool options_done = false;
  for (const std::string& arg : args) {
    // Only the first "--" is special; after it every argument, even a second "--", is taken as a
    // folder.
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!options_done && arg == "--version") {
      line.version = true;
    } else if (!options_done && arg == "--automation") {
      line.automation = true;
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      // Only the first mistake is kept. A lone "-" does not get here, as the size test lets it
      // through as a folder name.
      if (line.error.empty()) line.error = "unknown option '" + arg + "'";
    } else if (line.folder) {
      // Tested before the empty case, so an empty argument after a folder is reported as a second
      // folder. The first folder stays set.
      if (line.error.empty()) line.error = "only one FOLDER may be given";
    } else if (arg.empty()) {
      if (line.error.empty()) line.error = "FOLDER must not be empty";
    } else {
      line.folder = absolute_folder(arg, cwd);
    }
  }
  return line;
}

std::string usage_text() {
  // GNU's layout, which help2man turns into the manual page: every form of
  // the command line in the synopsis, the options under "Options:".
  return "Usage: glimra-code-viewer [OPTION]... [FOLDER]\n"
         "  or:  glimra-code-viewer comments FOLDER [--json] [--all]\n"
         "  or:  glimra-code-viewer reply FOLDER COMMENT-ID --status STATUS [--body TEXT | --body-file PATH] "
         "[--author NAME]\n"
         "  or:  glimra-code-viewer mcp FOLDER\n"
         "Read-only reviewer and code commenter for Glimra codebases.\n"
         "\n"
         "Opens FOLDER at start, as \"Open folder…\" would.\n"
         "\n"
         "For coding agents, the verbs comments, reply and mcp answer in the\n"
         "terminal without a window; mcp is an MCP server on standard input/output.\n"
         "\n"
         "Options:\n"
         "  -h, --help      show this help and exit\n"
         "  --version       show the name and version and exit\n"
         "  --automation    let WebDriver drive the window (for tests)\n";
}

std::string version_text() {
  // The name and version come from the member defaults of AppMetadata, so they are changed there.
  const AppMetadata metadata;
  return std::string(metadata.package_name) + " " + std::string(metadata.version) + "\n";
}

std::optional<int> answer_without_window(const CommandLine& line) {
  // A mistake comes before the other answers: "--help --frobnicate" prints the error and gives
  // status 2. With both --help and --version, the help wins.
  if (!line.error.empty()) {
    std::fprintf(stderr, "glimra-code-viewer: %s\n\n%s", line.error.c_str(), usage_text().c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(usage_text().c_str(), stdout);
    return EXIT_SUCCESS;
  }
  if (line.version) {
    std::fputs(version_text().c_str(), stdout);
    return EXIT_SUCCESS;
  }
  return std::nullopt;
}

}  // namespace glimra
