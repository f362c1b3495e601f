// The window's program, started by the launcher (launcher/main.cpp) in its
// place: shell set-up, dispatcher installed, application context built on
// its own thread, then the event loop until the window closes.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/replies_follower.h"
#include "app_context.h"
#include "command_line.h"
#include "commands/drafts.h"
#include "dispatcher.h"
#include "shell/color_scheme.h"
#include "shell/folder_dialog.h"
#include "shell/page_events.h"
#include "shell/project_watch.h"
#include "shell/window.h"
#include "worker_pool.h"

namespace glimra {
namespace {

constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

void* build_context(void* data) {
  static_cast<ContextJob*>(data)->result.emplace(build_app_context(embedded_assets()));
  return nullptr;
}

Result<AppContext> build_context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0) {
    stop("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

struct Running {
  const AppContext* context;
  const Dispatcher* dispatcher;
  ShellOptions options;
  PageEvents* events;
};

void on_activate(GtkApplication* app, gpointer data) {
  auto* r = static_cast<Running*>(data);
  r->events->attach(open_main_window(app, *r->context, *r->dispatcher, r->options));
}

std::string current_dir() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? cwd.get() : "/";
}

int run(int argc, char** argv) {
  // A write past a file-size limit must fail with "File too large" and be
  // reported, not end the app through the signal's default action.
  std::signal(SIGXFSZ, SIG_IGN);

  const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc), current_dir());
  if (auto status = answer_without_window(line)) return *status;
  ShellOptions options;
  options.automation = line.automation;
  const EnvLookup getenv_lookup = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  if (auto data = app_data_dir(getenv_lookup)) options.data_dir = *data;
  // Only an automated run may be inspected from outside.
  if (!options.automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The page is text and boxes: painted by the CPU, its web process needs no
  // GL context and GPU caches of its own, which cost it about 30 MiB, and
  // its frames come no later. A value already in the environment wins.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);

  // 1. Shell set-up; GTK's file chooser is the dialog facility.
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    const char* display = g_getenv("DISPLAY");
    stop(std::string("error while running glimra-code-viewer: cannot open display: ") +
         (display ? display : ""));
  }
  AppMetadata metadata;
  g_set_prgname(std::string(metadata.package_name).c_str());
  g_set_application_name(std::string(metadata.product_name).c_str());

  // 2. The dispatcher. The pools live as long as the process: tasks still
  // running when the window closes end with it. The relay's exchanges mostly
  // wait on peers, so its pool is wide and apart from the file tasks.
  // Its queue is bounded too: peers that never answer cannot make it grow
  // without end, and a request beyond the bound fails at once.
  const std::size_t workers = std::max(4u, std::thread::hardware_concurrency() * 2);
  constexpr std::size_t kRelayWorkers = 32;
  constexpr std::size_t kRelayWaiting = 1024;
  auto* pool = std::make_unique<WorkerPool>(workers).release();
  auto* relay_pool = std::make_unique<WorkerPool>(kRelayWorkers, kRelayWaiting).release();
  // The event channel and the folder watch live on the UI thread, as long
  // as the process.
  auto* events = std::make_unique<PageEvents>().release();
  auto* project_watch = std::make_unique<ProjectWatch>(*events).release();
  auto* replies = std::make_unique<RepliesFollower>(events->sink()).release();
  project_watch->add_follower([replies](const std::string& root, const std::vector<std::string>& paths) {
    if (paths.empty()) {
      replies->follow(root);  // a new folder: its replies from the start
      return;
    }
    for (const std::string& p : paths) {
      if (p == kRepliesPath || p == ".glimra/review" || p == ".glimra") {
        replies->changed();
        return;
      }
    }
  });
  // Read before the window sets GTK's own dark preference.
  auto* scheme = std::make_unique<DesktopColorScheme>(*events).release();
  scheme->start();
  CommandEnv env{choose_folder_from_worker, line.folder};
  env.color_scheme = [scheme] { return scheme->current(); };
  // On the UI thread: the command runs there.
  env.note_recent_folder = [](const std::string& root) {
    char* uri = g_filename_to_uri(root.c_str(), nullptr, nullptr);
    if (uri == nullptr) return;
    gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
    g_free(uri);
  };
  env.watch_folder = [project_watch](const std::string& root) { return project_watch->watch(root); };
  env.events = events->sink();
  Dispatcher dispatcher(make_command_table(env), *pool, *relay_pool);

  // 3. The application context.
  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(stderr, "failed to create the application context: %s\n", context.error().c_str());
    std::_Exit(EXIT_FAILURE);
  }

  // 4. Run.
  GtkApplication* app = gtk_application_new(std::string(metadata.app_id).c_str(), G_APPLICATION_NON_UNIQUE);
  Running running{&*context, &dispatcher, options, events};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &running);
  char* run_argv[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, run_argv);
  if (status != 0)
    stop("error while running glimra-code-viewer: the event loop ended with status " +
         std::to_string(status));
  std::fflush(stdout);
  std::_Exit(EXIT_SUCCESS);  // do not wait for tasks still on the pool
}

}  // namespace
}  // namespace glimra

int main(int argc, char** argv) { return glimra::run(argc, argv); }
