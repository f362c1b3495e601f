/*
 * Maps each command name to where it runs and how its JSON arguments become work. A request takes
 * two steps. The entry's decode function reads the arguments through Args, and GLIMRA_ARG returns
 * at the first bad one; it yields a Thunk that holds its own copies of the values. Running the
 * Thunk does the work and gives JSON text or an error. The entries share no state except paged,
 * through which a newer paged search or a cancel ends the one that runs. Commands on drafts,
 * settings and recent folders look up their data folder at each run.
 */
#include "commands/table.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/drafts.h"
#include "commands/file_head.h"
#include "commands/search.h"
#include "commands/search_pages.h"
#include "desktop/recent.h"
#include "desktop/settings.h"
#include "git/changes.h"
#include "git/history.h"
#include "relay/http.h"

namespace glimra {
namespace {

// Reads named arguments of one command's JSON object, failing with a
// sentence that names the command and the argument.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // Null is reported as a wrong type here and not as an absent argument; only the optional readers
  // treat the two alike.
  Result<std::string> string(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return wrong(key, "a string");
    return v->get<std::string>();
  }

  Result<std::optional<std::string>> optional_string(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return wrong(key, "a string or null");
    return std::optional<std::string>{v->get<std::string>()};
  }

  // The JSON parser stores whole numbers without a sign as unsigned, so 5 passes, while -5 and 5.0
  // are refused and not rounded or wrapped.
  Result<std::optional<std::uint64_t>> optional_count(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::uint64_t>{};
    if (!v->is_number_unsigned()) return wrong(key, "a non-negative integer or null");
    return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  }

  // A JSON-RPC id: a number or a string; absent or null for none.
  Result<std::optional<Json>> optional_id(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<Json>{};
    if (!v->is_number() && !v->is_string()) return wrong(key, "a number, a string or null");
    // Kept as Json and not turned into text, so that the id 1 and the id "1" stay different.
    return std::optional<Json>{*v};
  }

  Result<std::optional<bool>> optional_bool(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return wrong(key, "a boolean or null");
    return std::optional<bool>{v->get<bool>()};
  }

  Result<Json> object(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_object()) return wrong(key, "an object");
    // Returns a copy, which a Thunk can keep after the request's own JSON is gone.
    return *v;
  }

  // An object whose every value is a string, in the order the page wrote it.
  Result<std::vector<std::pair<std::string, std::string>>> string_map(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_object()) return wrong(key, "an object of strings");
    // One value that is not a string fails the whole argument, so a caller never gets part of a
    // map. An empty object is fine and gives an empty list.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, value] : v->items()) {
      if (!value.is_string()) return wrong(key, "an object of strings");
      out.emplace_back(name, value.get<std::string>());
    }
    return out;
  }

 private:
  // Arguments that are not an object at all act like an empty one: a required key is then reported
  // as missing and an optional one counts as not given. The pointer leads into args_, so the
  // readers copy the value out before they return.
  const Json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  Error missing(const char* key) const {
    return fail("command " + std::string(command_) + " is missing the argument " + key);
  }
  Error wrong(const char* key, const char* what) const {
    return fail("command " + std::string(command_) + ": argument " + key + " must be " + what);
  }

  // Both members only refer to what the caller holds, so an Args must not outlive the decode call.
  // The Thunks capture the decoded values and never the Args itself.
  std::string_view command_;
  const Json& args_;
};

// Turns a command's result into its answer: errors pass through, Unit becomes null, and any other
// value is converted to JSON. The choice is made with if constexpr so that the conversion is not
// compiled for Unit.
template <class T>
Result<JsonText> to_json(Result<T> r) {
  if (!r) return fail(r.error());
  if constexpr (std::is_same_v<T, Unit>) {
    return JsonText{"null"};
  } else {
    return to_json_text(OrderedJson(std::move(r).value()));
  }
}

// Unwraps each decoded argument or returns its error from the enclosing
// decode function.
// The drafts folder, from the environment as it is when the request comes.
std::optional<std::string> current_env(const std::string& name) {
  // The text is copied at once, because a later change of the environment may invalidate the
  // pointer. A variable that is set but empty gives an empty string, and only an unset one gives
  // nullopt.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> current_drafts_dir() { return drafts_dir(current_env); }

// Runs a draft command in the current drafts folder.
template <class F>
auto in_drafts_dir(F&& f) -> decltype(f(std::string())) {
  // The return type is the one f has, which must be a Result so that a failed lookup of the folder
  // can be returned in its place. f is not called in that case.
  auto dir = current_drafts_dir();
  if (!dir) return fail(dir.error());
  return f(*dir);
}

// Runs a command on a file in the app's data folder (settings, recent reviews).
template <class F>
auto in_app_data_dir(F&& f) -> decltype(f(std::string())) {
  auto dir = app_data_dir(current_env);
  if (!dir) return fail(dir.error());
  return f(*dir);
}

bool is_folder(const std::string& path) {
  // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined,
  // for instance because it is gone, counts as none.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The draft commands' optional "slot": absent or null for the main draft.
Result<DraftSlot> slot_arg(const Args& a) {
  // Read while decoding, so a bad slot is refused before any draft is touched.
  auto name = a.optional_string("slot");
  if (!name) return fail(name.error());
  return draft_slot(*name);
}

// GLIMRA_ARG(root, a.string("root")) declares root_r, returns its error from the enclosing
// function if there is one, and otherwise moves the string into root. It expands to several
// statements and declares two names in the current scope, so it cannot be the body of an if
// without braces, and each var must be new in its function.
#define GLIMRA_ARG(var, expr)                 \
  auto var##_r = (expr);                      \
  if (!var##_r) return fail(var##_r.error()); \
  auto var = std::move(var##_r).value()

}  // namespace

// The entries copy the callbacks they need out of env while the table is made. paged is a
// shared_ptr because the lambdas and Thunks that hold it run after this function has returned, and
// together they keep the one atomic alive.
std::vector<CommandSpec> make_command_table(const CommandEnv& env) {
  // The page id of the search that sends pages now; 0 for none.
  auto paged = std::make_shared<std::atomic<std::uint64_t>>(0);
  return {
      {"pick_folder", RunAs::kTask,
       [dialog = env.folder_dialog](const Json&) -> Result<Thunk> {
         return Thunk([dialog] { return to_json(pick_folder(dialog)); });
       }},
      {"read_tree", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("read_tree", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(max, a.optional_count("maxEntries"));
         GLIMRA_ARG(under, a.optional_string("relPath"));
         GLIMRA_ARG(after, a.optional_string("after"));
         GLIMRA_ARG(paths_only, a.optional_bool("pathsOnly"));
         return Thunk([root, max, under = under.value_or(""), after = after.value_or(""),
                       paths_only = paths_only.value_or(false)]() -> Result<JsonText> {
           // pathsOnly changes only how the answer is written; the folder is read the same way for
           // both forms.
           auto entries = read_tree(root, max, under, after);
           if (!entries) return fail(entries.error());
           return JsonText{paths_only ? tree_paths_json(*entries) : tree_json(*entries)};
         });
       }},
      {"read_file", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("read_file", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(rel, a.string("relPath"));
         return Thunk([root, rel]() -> Result<JsonText> {
           auto text = read_file(root, rel);
           if (!text) return fail(text.error());
           return JsonText{std::move(*text), true};
         });
       }},
      {"read_file_head", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("read_file_head", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(rel, a.string("relPath"));
         return Thunk([root, rel]() -> Result<JsonText> {
           auto head = read_file_head(root, rel);
           if (!head) return fail(head.error());
           nlohmann::ordered_json out = nlohmann::ordered_json::object();
           out["text"] = std::move(head->text);
           out["whole"] = head->whole;
           out["lines"] = head->lines;
           out["lastLength"] = head->last_length;
           return to_json_text(out);
         });
       }},
      {"write_file", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("write_file", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(rel, a.string("relPath"));
         GLIMRA_ARG(contents, a.string("contents"));
         return Thunk([root, rel, contents] { return to_json(write_file(root, rel, contents)); });
       }},
      {"write_bundle", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("write_bundle", j);
         GLIMRA_ARG(root, a.string("root"));
         // All values are checked here, before a Thunk exists, so a bundle with one bad entry
         // fails without a single file being written.
         GLIMRA_ARG(files, a.string_map("files"));
         return Thunk([root, files] { return to_json(write_bundle(root, files)); });
       }},
      {"append_live", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("append_live", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(line, a.string("line"));
         return Thunk([root, line] { return to_json(append_live(root, line)); });
       }},
      {"search_text", RunAs::kTask,
       [events = env.events, paged](const Json& j) -> Result<Thunk> {
         Args a("search_text", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(query, a.string("query"));
         GLIMRA_ARG(case_sensitive, a.optional_bool("caseSensitive"));
         GLIMRA_ARG(regex, a.optional_bool("regex"));
         GLIMRA_ARG(max, a.optional_count("maxResults"));
         // Both a switch and an id: absent or null asks for the whole answer at once, and a
         // positive number asks for pages that carry this number.
         GLIMRA_ARG(pages, a.optional_count("pages"));
         SearchRequest req{root, query, case_sensitive.value_or(false), regex.value_or(false), max};
         if (!pages) {
           // This form never touches paged and leaves req.stopped unset, so it neither ends a
           // paged search nor is ended by one.
           return Thunk([req]() -> Result<JsonText> {
             auto answer = search_text(req);
             if (!answer) return fail(answer.error());
             return JsonText{search_answer_json(*answer)};
           });
         }
         // Zero in paged stands for "no search", so it cannot serve as an id. This check and the
         // next come before the store below, which means a refused request leaves the running
         // search alone.
         if (*pages == 0)
           return fail("command search_text: argument pages must be a positive integer or null");
         if (!events) return fail("command search_text: this host cannot send pages");
         // Decoded on the UI thread in arrival order: this search is now the
         // newest, and the one it replaces stops at its next file.
         const std::uint64_t id = *pages;
         paged->store(id);
         // When search 5 runs and request 6 is decoded, paged becomes 6, and search 5 sees 6 != 5
         // and stops; a cancel sets 0 with the same effect. Two searches with the same id could
         // not be told apart, so the page has to use a new number each time.
         req.stopped = [paged, id] { return paged->load() != id; };
         return Thunk([req, id, events]() -> Result<JsonText> {
           SearchPages out(id, events);
           // Files without a match are passed on as well, because add() also uses these calls to
           // notice that waiting lines are overdue.
           auto end = search_files(req, [&](std::vector<SearchMatch>&& lines) { out.add(std::move(lines)); });
           if (!end) return fail(end.error());
           // Reached after a cancel too. finish() is not called, so lines still waiting are
           // dropped, while pages already sent stay with the page, which has to discard them by
           // their search id.
           if (end->stopped) return fail("the search was replaced by a newer one");
           // Sends the last, partly filled page before the answer is made. The count therefore
           // includes it, and the page can tell from the number whether it has received them all.
           const std::uint64_t sent = out.finish();
           return JsonText{"{\"pages\":" + std::to_string(sent) +
                           ",\"capped\":" + (end->capped ? "true" : "false") + "}"};
         });
       }},
      {"cancel_search", RunAs::kDispatch,
       [paged](const Json& j) -> Result<Thunk> {
         Args a("cancel_search", j);
         GLIMRA_ARG(pages, a.optional_count("pages"));
         return Thunk([paged, pages]() -> Result<JsonText> {
           // Only the search it names: a newer one may already run.
           std::uint64_t expected = pages.value_or(0);
           // Compares and clears in one step. With a separate load and store, a newer search
           // decoded in between would be cancelled by mistake. If the ids differ, paged stays as
           // it is; expected is overwritten, but nobody reads it again. The answer is null either
           // way, also when no id was given.
           if (expected != 0) paged->compare_exchange_strong(expected, 0);
           return JsonText{"null"};
         });
       }},
      {"http_request", RunAs::kRelay,
       [](const Json& j) -> Result<Thunk> {
         Args a("http_request", j);
         GLIMRA_ARG(method, a.string("method"));
         GLIMRA_ARG(url, a.string("url"));
         GLIMRA_ARG(body, a.optional_string("body"));
         GLIMRA_ARG(headers, a.string_map("headers"));
         GLIMRA_ARG(until, a.optional_id("untilJsonRpcId"));
         // The values are given by position, so their order has to follow the one HttpRequest
         // expects: method, url, body, headers, until.
         HttpRequest req{std::move(method), std::move(url), std::move(body), std::move(headers),
                         std::move(until)};
         return Thunk([req] { return http_request(req); });
       }},
      {"save_draft", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("save_draft", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(draft, a.string("draft"));
         GLIMRA_ARG(slot, slot_arg(a));
         // The folder is looked up when the Thunk runs and not while decoding, so failing to find
         // it is the command's own error and not one about an argument.
         return Thunk([root, draft, slot] {
           return to_json(
               in_drafts_dir([&](const std::string& dir) { return save_draft(dir, root, draft, slot); }));
         });
       }},
      // The draft goes out as it was saved: load_draft checked it is JSON.
      {"load_draft", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("load_draft", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(slot, slot_arg(a));
         return Thunk([root, slot]() -> Result<JsonText> {
           auto text = in_drafts_dir([&](const std::string& dir) { return load_draft(dir, root, slot); });
           if (!text) return fail(text.error());
           // Two layers are unwrapped here: the Result, whose error is returned above, and the
           // optional inside it, which is empty when there is no draft. That case answers null and
           // is not an error.
           return *text ? JsonText{std::move(**text)} : JsonText{"null"};
         });
       }},
      {"delete_draft", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("delete_draft", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(slot, slot_arg(a));
         return Thunk([root, slot] {
           return to_json(
               in_drafts_dir([&](const std::string& dir) { return delete_draft(dir, root, slot); }));
         });
       }},
      {"git_changes", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("git_changes", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(base, a.optional_string("base"));
         return Thunk([root, base]() -> Result<JsonText> {
           auto changes = git::git_changes(root, base);
           if (!changes) return fail(changes.error());
           return JsonText{git::changes_json(*changes)};
         });
       }},
      {"git_old_text", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("git_old_text", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(base, a.optional_string("base"));
         GLIMRA_ARG(path, a.string("path"));
         return Thunk([root, base, path]() -> Result<JsonText> {
           auto text = git::git_old_text(root, base, path);
           if (!text) return fail(text.error());
           // No old text gives null and an old but empty file gives "", so the page can tell the
           // two apart. Unlike a draft, the text is not JSON yet and has to be encoded as a
           // string.
           return to_json_text(*text ? OrderedJson(**text) : OrderedJson(nullptr));
         });
       }},
      {"git_bases", RunAs::kTask,
       [](const Json& j) -> Result<Thunk> {
         Args a("git_bases", j);
         GLIMRA_ARG(root, a.string("root"));
         return Thunk([root]() -> Result<JsonText> {
           auto bases = git::git_bases(root);
           if (!bases) return fail(bases.error());
           return JsonText{git::bases_json(*bases)};
         });
       }},
      {"watch_folder", RunAs::kDispatch,
       [watch = env.watch_folder](const Json& j) -> Result<Thunk> {
         Args a("watch_folder", j);
         GLIMRA_ARG(root, a.string("root"));
         return Thunk([watch, root]() -> Result<JsonText> {
           // A host that has no watcher answers null and does not fail, so the page can send this
           // command everywhere.
           if (!watch) return JsonText{"null"};
           return to_json(watch(root));
         });
       }},
      {"load_settings", RunAs::kDispatch,
       [](const Json&) -> Result<Thunk> {
         // Takes no arguments, so decoding cannot fail and an error can only come from the run.
         return Thunk([]() -> Result<JsonText> {
           return in_app_data_dir(
               [](const std::string& dir) -> Result<JsonText> { return to_json_text(load_settings(dir)); });
         });
       }},
      {"save_settings", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("save_settings", j);
         // Only the outer shape is checked here; what the object holds goes to merge_settings as
         // the page sent it.
         GLIMRA_ARG(values, a.object("values"));
         return Thunk([values] {
           return to_json(
               in_app_data_dir([&](const std::string& dir) { return merge_settings(dir, values); }));
         });
       }},
      {"recent_list", RunAs::kDispatch,
       [](const Json&) -> Result<Thunk> {
         return Thunk([]() -> Result<JsonText> {
           return in_app_data_dir([](const std::string& dir) -> Result<JsonText> {
             return to_json_text(list_recent(dir, is_folder));
           });
         });
       }},
      // A folder opened ("opened": true) also goes on the desktop's list of
      // recently used places; a changed comment count only updates ours.
      {"recent_touch", RunAs::kDispatch,
       [note = env.note_recent_folder](const Json& j) -> Result<Thunk> {
         Args a("recent_touch", j);
         GLIMRA_ARG(root, a.string("root"));
         GLIMRA_ARG(comments, a.optional_count("comments"));
         GLIMRA_ARG(opened, a.optional_bool("opened"));
         // Without "opened" the call counts as a mere change of the comment count. An absent count
         // is handed on as absent, not as 0.
         return Thunk([note, root, comments, opened] {
           auto done = in_app_data_dir([&](const std::string& dir) {
             return touch_recent(dir, root, comments, now_ms(), opened.value_or(false));
           });
           // The desktop is told only after our own list was written, and only if the host gave a
           // callback. The test has to come before the next line, which moves done away.
           if (done && opened.value_or(false) && note) note(root);
           return to_json(std::move(done));
         });
       }},
      {"recent_remove", RunAs::kDispatch,
       [](const Json& j) -> Result<Thunk> {
         Args a("recent_remove", j);
         GLIMRA_ARG(root, a.string("root"));
         return Thunk([root] {
           return to_json(in_app_data_dir([&](const std::string& dir) { return remove_recent(dir, root); }));
         });
       }},
      {"color_scheme", RunAs::kDispatch,
       [scheme = env.color_scheme](const Json&) -> Result<Thunk> {
         return Thunk([scheme]() -> Result<JsonText> {
           // A host that gives no callback answers "none", so the page gets a string in either
           // case.
           return to_json_text(OrderedJson(scheme ? scheme() : std::string("none")));
         });
       }},
      {"initial_folder", RunAs::kDispatch,
       [folder = env.initial_folder](const Json&) -> Result<Thunk> {
         return Thunk([folder]() -> Result<JsonText> {
           // Null means that the host was given no folder to open. A folder that folder_for_page
           // refuses is an error instead, so the page can show the reason.
           if (!folder) return JsonText{"null"};
           auto carried = folder_for_page(*folder);
           if (!carried) return fail(carried.error());
           return to_json_text(OrderedJson(std::move(*carried)));
         });
       }},
  };
}

}  // namespace glimra
