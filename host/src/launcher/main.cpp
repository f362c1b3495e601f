// The program people start. It answers the agent's verbs, --help, --version
// and a wrong command line itself, linking neither GTK nor WebKit, so an
// agent's call does not pay for loading them; for the window it becomes the
// window's program (execv: same process, same arguments, so the window's
// class and the desktop entry's %f are the same as if it were started
// directly).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/cli.h"
#include "command_line.h"
#include "launcher/window_program.h"

namespace glimra {
namespace {

std::string current_dir() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? cwd.get() : "/";
}

std::string own_path() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

int run(int argc, char** argv) {
  // A write past a file-size limit must fail with "File too large" and be
  // reported, not end the program through the signal's default action.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);

  if (!args.empty() && is_agent_verb(args[0])) {
    std::signal(SIGPIPE, SIG_IGN);
    const EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
      const char* value = std::getenv(name.c_str());
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return run_agent_command(args, current_dir(), env, {std::cin, std::cout, std::cerr});
  }

  const CommandLine line = parse_command_line(args, current_dir());
  if (auto status = answer_without_window(line)) return *status;

  auto window = find_window_program(own_path());
  if (!window) {
    std::fprintf(stderr, "glimra-code-viewer: %s\n", window.error().c_str());
    return EXIT_FAILURE;
  }
  ::execv(window->c_str(), argv);
  std::fprintf(stderr, "glimra-code-viewer: cannot start %s: %s\n", window->c_str(), std::strerror(errno));
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace glimra

int main(int argc, char** argv) { return glimra::run(argc, argv); }
