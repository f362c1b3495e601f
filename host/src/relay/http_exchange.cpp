/*
 * Sends one request through libcurl and gathers its response. exchange() builds curl's field list,
 * points the handle at a Transfer on its own stack and runs the transfer, during which header_cb,
 * write_cb and progress_cb all work on that Transfer. A callback may end the transfer on purpose,
 * so exchange() reads the Transfer's flags before it judges curl's return code. configure_client()
 * must have run on the handle first: it installs the callbacks that set_hop() then supplies with
 * data.
 */
#include "relay/http_exchange.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>

#include "commands/utf8_text.h"
#include "relay/curl_handle.h"
#include "relay/http_syntax.h"
#include "relay/jsonrpc_stream.h"

namespace glimra::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "glimra-code-viewer/0.1";

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// What the callbacks learn during one hop.
struct Transfer {
  Transfer(const Hop& h, const HopBounds& b) : hop(h), bounds(b) {}

  const Hop& hop;
  const HopBounds& bounds;
  long status = 0;
  bool head_done = false;  // the final (non-1xx) response head is complete
  std::optional<std::string> location;
  std::optional<ParsedUrl> redirect;
  std::vector<std::pair<std::string, std::string>> headers;
  // Maps a lower-case name to its position in headers, so a repeated field finds its first entry
  // while headers keeps arrival order.
  std::map<std::string, std::size_t, std::less<>> header_index;
  std::size_t last_field = 0;              // where a continuation line belongs
  std::optional<JsonRpcReplyWatch> watch;  // set once the head says event stream
  bool reply_arrived = false;              // the watch saw its response; the rest is not awaited
  std::string body;
  bool over_limit = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_up = 0;
  curl_off_t last_down = 0;
};

void add_field(Transfer& t, std::string_view line) {
  // front() needs a non-empty line; on_head_line() has already taken out the blank ones. A
  // continuation that comes before any field finds headers empty and is dropped.
  if (line.front() == ' ' || line.front() == '\t') {
    // An old-style continuation of the field before.
    if (t.last_field < t.headers.size()) {
      t.headers[t.last_field].second += ' ';
      t.headers[t.last_field].second += trim(line);
    }
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim(line.substr(0, colon)));
  if (name.empty()) return;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view value = trim(line.substr(colon + 1));
  if (name == "location" && !t.location) t.location = std::string(value);
  // "Vary: A" followed by "vary: B" ends as one entry with the value "A, B". last_field moves to
  // that entry, so a continuation line extends the right value.
  if (const auto it = t.header_index.find(name); it != t.header_index.end()) {
    t.last_field = it->second;
    t.headers[it->second].second += ", ";
    t.headers[it->second].second += value;
    return;
  }
  t.last_field = t.headers.size();
  // Must come before the emplace_back below: the size is still the new entry's position, and name
  // has not been moved from yet.
  t.header_index.emplace(name, t.headers.size());
  t.headers.emplace_back(std::move(name), std::string(value));
}

void on_head_line(Transfer& t, std::string_view line) {
  if (t.head_done) return;  // trailers
  if (line.substr(0, 5) == "HTTP/") {
    // A new head: an interim 1xx may come before the final one.
    const std::size_t sp = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8 and the three characters from 9 give 200. Without a
    // space the status is 0, which cannot complete a head.
    t.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    t.location.reset();
    t.headers.clear();
    t.header_index.clear();
    t.last_field = 0;
    return;
  }
  if (trim(line).empty()) {
    // The blank line after an interim 1xx head leaves head_done false, so the next status line
    // starts over.
    if (t.status >= 200) {
      t.head_done = true;
      // A Location that is not valid UTF-8 or does not resolve leaves redirect unset, and the 3xx
      // is then handed back as an ordinary answer.
      if (is_redirect(t.status) && t.location && fsutil::is_valid_utf8(*t.location)) {
        t.redirect = resolve_url(t.hop.url, *t.location);
      }
      const auto type = t.header_index.find("content-type");
      if (!t.redirect && t.bounds.until_jsonrpc_id && type != t.header_index.end() &&
          is_event_stream(t.headers[type->second].second)) {
        t.watch.emplace(*t.bounds.until_jsonrpc_id);
      }
    }
    return;
  }
  add_field(t, line);
}

// curl calls this once per header line, line end included. A return value other than size * n
// makes curl_easy_perform() stop with CURLE_WRITE_ERROR.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  on_head_line(t, std::string_view(data, size * n));
  // A redirect that will be followed needs nothing more: its body is of no
  // use, and waiting for it could only stall.
  return t.redirect ? 0 : size * n;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  std::string_view chunk(data, size * n);
  std::optional<std::size_t> event_end;
  if (t.watch) {
    // When feed() reports an end, the chunk is cut there, so bytes after the awaited response
    // neither count towards the limit nor reach body.
    event_end = t.watch->feed(chunk);
    if (event_end) chunk = chunk.substr(0, *event_end);
  }
  // Tested before appending, so body cannot grow past the limit: with a limit of 10 and 8 bytes
  // held, 2 more fit and 3 end the transfer.
  if (t.body.size() + chunk.size() > t.bounds.limits.max_answer_bytes) {
    t.over_limit = true;
    return 0;
  }
  t.body.append(chunk);
  if (event_end) {
    // Ends the transfer; exchange() takes it for a complete answer.
    t.reply_arrived = true;
    return 0;
  }
  return size * n;
}

// curl calls this during the transfer even when no data moves, which is what lets a silent peer be
// timed out. A change in either byte count restarts the stall clock, and a non-zero return aborts
// the transfer.
int progress_cb(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    t.last_activity = now;
  }
  return now - t.last_activity > t.bounds.limits.stall_timeout || now > t.bounds.deadline ? 1 : 0;
}

// Request fields for curl. Empty values need curl's "Name;" form, since
// "Name:" alone would only suppress curl's own field of that name.
Result<curl::Slist> header_list(const Hop& hop) {
  curl::Slist list;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();
    // Appending to a non-empty list returns the same head, so reset() without the release() above
    // would free the very list being kept.
    list.reset(next);
    return true;
  };
  bool has_expect = false, has_type = false;
  for (const auto& [name, value] : hop.headers) {
    has_expect = has_expect || iequals(name, "Expect");
    has_type = has_type || iequals(name, "Content-Type");
    const bool blank = trim(value).empty();
    if (!add(blank ? name + ";" : name + ": " + value)) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  // No "Expect: 100-continue" pause before large bodies, and no form type
  // made up by curl for a body sent without one.
  if (!has_expect && !add("Expect:")) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (!has_type && hop.body && !add("Content-Type:")) {
    return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  return list;
}

// Applies the options that differ per hop. The header list, the body and t are borrowed by curl,
// not copied, so they must outlive curl_easy_perform(). An empty proxy string makes curl connect
// directly instead of reading the proxy variables itself.
CURLcode set_hop(CURL* easy, const Hop& hop, const ProxySetting& proxy, curl_slist* headers, Transfer& t) {
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  // What is left of the call's time; the progress callback checks it too.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.bounds.deadline - Clock::now());
  set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count()))));
  set(curl_easy_setopt(easy, CURLOPT_URL, hop.url.href.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOBODY, 0L));
  // The mode is chosen afresh because the handle may have served a HEAD or a POST on the hop
  // before. The explicit size lets a body hold NUL bytes. CUSTOMREQUEST below changes just the
  // method word, so a DELETE with a body is still sent the way a POST is.
  if (hop.body) {
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size())));
    set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data()));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  }
  // A HEAD answer has no body to wait for, whatever its Content-Length says.
  if (hop.method == "HEAD") set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
  set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  set(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t));
  return rc;
}

}  // namespace

// 67108864 gives "64 MiB"; 1000, not a whole number of MiB, gives "1000 bytes".
std::string too_large(std::size_t limit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string amount =
      limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return "response too large (more than " + amount + ")";
}

CURLcode configure_client(CURL* easy, const HttpLimits& limits) {
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  // Redirects are followed by the relay itself, with its own method rules.
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  // No Accept-Encoding is sent, and nothing is decoded.
  set(curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count())));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_cb));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_cb));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress_cb));
  set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  return rc;
}

Result<Reply> exchange(CURL* easy, const Hop& hop, const ProxySetting& proxy, const HopBounds& bounds) {
  auto headers = header_list(hop);
  if (!headers) return fail(headers.error());
  Transfer t{hop, bounds};
  if (const CURLcode rc = set_hop(easy, hop, proxy, headers->get(), t); rc != CURLE_OK) {
    return fail(curl_easy_strerror(rc));
  }
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);  // the list dies with this hop

  // Comes first because a refused chunk also ends in CURLE_WRITE_ERROR, which would otherwise be
  // reported as a broken body.
  if (t.over_limit) return fail(too_large(bounds.limits.max_answer_bytes));
  // A callback that stops on purpose looks like a write error to curl; the two flags tell that
  // success from a real failure.
  const bool stopped_early = rc == CURLE_WRITE_ERROR && (t.redirect || t.reply_arrived);
  if (rc != CURLE_OK && !stopped_early) {
    if (t.head_done) return fail("error decoding response body");
    return fail("error sending request for url (" + hop.url.href + ")");
  }
  Reply reply;
  if (t.redirect) {
    reply.status = t.status;
    reply.redirect = std::move(t.redirect);
  } else {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(t.body);
    reply.headers = std::move(t.headers);
  }
  return reply;
}

}  // namespace glimra::http
