// URLs for the HTTP relay: parsed and serialised the way the page's fetch
// would see them (scheme and host lower case, default port dropped, dot
// segments resolved, unsafe characters percent-encoded), on libcurl's URL API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimra::http {

struct Credentials {
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded; empty when absent
};

struct ParsedUrl {
  std::string href;                        // normalised, never with user name or password
  std::string scheme;                      // lower case
  std::string host;                        // empty when the URL has none
  int port = -1;                           // explicit or the scheme's default; -1 when unknown
  std::optional<Credentials> credentials;  // user name or password given
};

// Parses an absolute URL; nothing when it cannot be parsed.
std::optional<ParsedUrl> parse_url(std::string_view input);

// Resolves a reference (a redirect's Location) against base; nothing when it
// does not resolve. Credentials in the reference are dropped.
std::optional<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference);

// The same scheme, host and port (the scheme's default when none is given).
bool same_origin(const ParsedUrl& a, const ParsedUrl& b);

}  // namespace glimra::http
