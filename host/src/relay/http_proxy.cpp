#include "relay/http_proxy.h"

#include <cstdlib>

namespace glimra::http {
namespace {

// Lower case first, as curl and most tools read them; empty counts as unset.
std::string first_set(const EnvLookup& env, const std::string& lower, const std::string& upper) {
  for (const auto* name : {&lower, &upper}) {
    if (name->empty()) continue;
    if (auto v = env(*name); v && !v->empty()) return *v;
  }
  return {};
}

}  // namespace

ProxySetting proxy_from_env(std::string_view scheme, const EnvLookup& env) {
  ProxySetting out;
  if (scheme == "http") {
    // Under CGI the request's "Proxy:" header arrives as HTTP_PROXY (httpoxy).
    const bool cgi = env("REQUEST_METHOD").has_value();
    out.proxy = first_set(env, "http_proxy", cgi ? "" : "HTTP_PROXY");
  } else if (scheme == "https") {
    out.proxy = first_set(env, "https_proxy", "HTTPS_PROXY");
  }
  if (out.proxy.empty()) out.proxy = first_set(env, "all_proxy", "ALL_PROXY");
  out.no_proxy = first_set(env, "no_proxy", "NO_PROXY");
  return out;
}

std::optional<std::string> process_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace glimra::http
