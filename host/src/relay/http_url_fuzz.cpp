// The relay's URL handling on any text: parsing and resolving never crash,
// a parsed URL carries no credentials in its normal form, the normal form
// parses back to itself, and a resolved redirect's scheme is what the relay
// then checks. The input is "<url>\n<redirect location>".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/http_url.h"

namespace {

void check(const glimra::http::ParsedUrl& url) {
  if (url.href.empty() || !url.href.starts_with(url.scheme + ":")) std::abort();
  const auto again = glimra::http::parse_url(url.href);
  if (!again || again->href != url.href || again->credentials) std::abort();
  if (again->scheme != url.scheme || again->host != url.host || again->port != url.port) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  const std::string_view first = text.substr(0, cut);
  const auto base = glimra::http::parse_url(first);
  if (!base) return 0;
  check(*base);
  if (cut == std::string_view::npos) return 0;
  const auto next = glimra::http::resolve_url(*base, text.substr(cut + 1));
  if (next) {
    if (next->credentials) std::abort();
    check(*next);
  }
  return 0;
}
