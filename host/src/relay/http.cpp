#include "relay/http.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "commands/utf8_text.h"
#include "relay/curl_handle.h"
#include "relay/http_exchange.h"
#include "relay/http_proxy.h"
#include "relay/http_syntax.h"
#include "relay/http_url.h"

namespace glimra {
namespace {

constexpr int kMaxRedirects = 10;

std::string for_url(std::string_view what, const http::ParsedUrl& url) {
  return std::string(what) + " for url (" + url.href + ")";
}

void remove_fields(http::Hop& hop, std::initializer_list<std::string_view> names) {
  std::erase_if(hop.headers, [&](const auto& field) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return http::iequals(field.first, n); });
  });
}

// Framing, connection and proxy fields are libcurl's to set: from the page,
// a Content-Length shorter than the body would make the rest of the body a
// second request on the same connection.
bool reserved_field(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kReserved{
      "Content-Length", "Transfer-Encoding", "Host", "Connection", "Upgrade", "TE", "Trailer", "Keep-Alive"};
  return std::any_of(kReserved.begin(), kReserved.end(),
                     [&](std::string_view r) { return http::iequals(name, r); }) ||
         (name.size() >= 6 && http::iequals(name.substr(0, 6), "Proxy-"));
}

// Fields that may follow a redirect to another origin: none that could
// carry a credential or a token meant for the first one.
bool crosses_origins(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kSafe{"Accept", "Accept-Language", "Content-Language",
                                                         "Content-Type"};
  return std::any_of(kSafe.begin(), kSafe.end(), [&](std::string_view s) { return http::iequals(name, s); });
}

// Turns the hop into the request that follows a redirect with `status`.
void follow(http::Hop& hop, long status, http::ParsedUrl next) {
  bool to_get = false;
  if (status == 301 || status == 302) to_get = hop.method == "POST";
  if (status == 303) to_get = hop.method != "HEAD";
  if (to_get) {
    hop.method = "GET";
    hop.body.reset();
    remove_fields(hop, {"Transfer-Encoding", "Content-Encoding", "Content-Type", "Content-Length"});
  }
  // Another scheme counts too: https to http on the same host would send an
  // Authorization in clear.
  if (!http::same_origin(hop.url, next)) {
    std::erase_if(hop.headers, [](const auto& field) { return !crosses_origins(field.first); });
  }
  hop.url = std::move(next);
}

// The answer's JSON text, built straight from the raw body when it is valid
// UTF-8 (as it nearly always is), so a large body is copied once.
Result<JsonText> answer_text(const http::Reply& reply, std::size_t limit) {
  std::string lossy;
  const bool valid = fsutil::is_valid_utf8(reply.body);
  if (!valid) lossy = fsutil::utf8_lossy(reply.body);
  const std::string_view body = valid ? std::string_view(reply.body) : std::string_view(lossy);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : reply.headers) {
    headers.emplace_back(fsutil::utf8_lossy(name), fsutil::utf8_lossy(value));
  }

  const std::string status = std::to_string(reply.status);
  std::size_t size = std::string_view(R"({"status":,"body":,"headers":{}})").size() + status.size();
  size += json_string_size(body);
  for (const auto& [name, value] : headers) size += json_string_size(name) + 1 + json_string_size(value);
  if (!headers.empty()) size += headers.size() - 1;  // the commas between them
  if (size > limit) return fail(http::too_large(limit));

  JsonText out;
  out.text.reserve(size);
  out.text += R"({"status":)";
  out.text += status;
  out.text += R"(,"body":)";
  append_json_string(out.text, body);
  out.text += R"(,"headers":{)";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) out.text += ',';
    append_json_string(out.text, headers[i].first);
    out.text += ':';
    append_json_string(out.text, headers[i].second);
  }
  out.text += "}}";
  return out;
}

}  // namespace

Result<JsonText> http_request(const HttpRequest& request, const HttpOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.limits.total_timeout;
  auto method = http::normalize_method(request.method);
  if (!method) return fail("bad method " + request.method);

  curl::ensure_global_init();
  curl::Easy easy(curl_easy_init());
  if (!easy) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  if (const CURLcode rc = http::configure_client(easy.get(), options.limits); rc != CURLE_OK) {
    return fail(curl_easy_strerror(rc));
  }

  auto url = http::parse_url(request.url);
  if (!url) return fail("builder error");
  if (url->host.empty()) return fail(for_url("builder error", *url));

  http::Hop hop{*method, *url, {}, request.body};
  if (url->credentials) {
    hop.headers.emplace_back("Authorization",
                             http::basic_authorization(url->credentials->user, url->credentials->password));
    hop.url.credentials.reset();
  }
  // Only these two exact spellings stand for the caller's own type.
  const bool has_type = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
    return h.first == "Content-Type" || h.first == "content-type";
  });
  if (!has_type) hop.headers.emplace_back("Content-Type", "application/json");
  for (const auto& [name, value] : request.headers) {
    if (!http::is_token(name) || !http::is_field_value(value)) return fail("builder error");
    if (reserved_field(name)) {
      return fail("refusing to send the header " + name +
                  ": the relay sets framing, connection and proxy headers itself");
    }
    hop.headers.emplace_back(name, value);
  }

  const EnvLookup& env = options.env ? options.env : EnvLookup(http::process_env);
  const http::HopBounds bounds{options.limits, deadline, request.until_jsonrpc_id};
  for (int redirects = 0;;) {
    if (hop.url.scheme != "http" && hop.url.scheme != "https") {
      return fail(for_url("builder error", hop.url));
    }
    auto reply = http::exchange(easy.get(), hop, http::proxy_from_env(hop.url.scheme, env), bounds);
    if (!reply) return fail(reply.error());
    if (!reply->redirect) return answer_text(*reply, options.limits.max_answer_bytes);
    if (++redirects > kMaxRedirects) return fail(for_url("error following redirect", hop.url));
    follow(hop, reply->status, std::move(*reply->redirect));
  }
}

}  // namespace glimra
