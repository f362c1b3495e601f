#include "relay/http_url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "relay/curl_handle.h"

namespace glimra::http {
namespace {

constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME;

bool is_special(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kSpecial{"http", "https", "ws", "wss", "ftp", "file"};
  for (auto s : kSpecial) {
    if (s == scheme) return true;
  }
  return false;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Leading and trailing controls and spaces go; tabs and newlines anywhere.
std::string strip_whitespace(std::string_view in) {
  std::size_t b = 0, e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out += in[i];
  }
  return out;
}

// Length of a leading "scheme:" without the colon; 0 when there is none.
std::size_t scheme_length(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return 0;
  }
  return 0;
}

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Percent-encodes what may not stand raw in a path, query or fragment,
// starting at `from` (just past the authority).
std::string encode_tail(std::string_view s, std::size_t from, bool special) {
  enum { kPath, kQuery, kFragment } part = kPath;
  std::string out(s.substr(0, from));
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (part == kPath && c == '\\' && special) {
      out += '/';
      continue;
    }
    if (part == kPath && c == '?') {
      part = kQuery;
      out += '?';
      continue;
    }
    if (part != kFragment && c == '#') {
      part = kFragment;
      out += '#';
      continue;
    }
    bool escape = c < 0x21 || c >= 0x7F || c == '"' || c == '<' || c == '>';
    if (part == kPath) escape = escape || c == '`' || c == '{' || c == '}';
    if (part == kQuery) escape = escape || (special && c == '\'');
    if (part == kFragment) escape = escape || c == '`';
    if (escape) {
      append_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Where the authority that starts at `from` ends.
std::size_t authority_end(std::string_view s, std::size_t from) {
  const std::size_t end = s.find_first_of("/?#", from);
  return end == std::string_view::npos ? s.size() : end;
}

// Only the last "@" ends the user info; earlier ones belong to it.
std::string escape_extra_at_signs(std::string_view s, std::size_t from, std::size_t to) {
  const std::size_t last = s.substr(from, to - from).rfind('@');
  std::string out(s.substr(0, from));
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] == '@' && last != std::string_view::npos && i < from + last) {
      out += "%40";
    } else {
      out += s[i];
    }
  }
  out.append(s.substr(to));
  return out;
}

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(u, part, &raw, flags);
  // Freed whatever the answer: libcurl can hand back a string with an error.
  curl::String owned(raw);
  if (code != CURLUE_OK || raw == nullptr) return std::nullopt;
  return std::string(raw);
}

// One part of an IPv4 address as a browser reads it: decimal, "0x" hex or
// leading-zero octal; nothing when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (radix == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (radix == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way; no overflow
  }
  return value;
}

std::vector<std::string_view> dot_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A host whose last label is a number is an IPv4 address to a browser
// ("33", "0x7f.1", "1.2.3.4."), written back as four decimal parts. libcurl
// reads such a host before percent-decoding it, so "%33%33" would stay "33"
// in the normal form and become 0.0.0.33 when that is parsed again.
// Nothing when the host is not an address; an empty string when it ends in
// a number but is no valid address (which fails the URL).
std::optional<std::string> ipv4_host(std::string_view host) {
  std::vector<std::string_view> parts = dot_parts(host);
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  const bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                   std::all_of(last.begin() + 2, last.end(),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  const bool decimal =
      !last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!hex && !decimal) return std::nullopt;
  if (parts.size() > 4) return std::string();
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    auto n = part.empty() ? std::nullopt : ipv4_number(part);
    if (!n) return std::string();
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::string();
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::string();
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Reads the normalised form out of a parsed handle, moving any user name
// and password out of the URL.
std::optional<ParsedUrl> finish(CURLU* u) {
  ParsedUrl url;
  url.scheme = lowered(get_part(u, CURLUPART_SCHEME).value_or(""));
  if (url.scheme.empty()) return std::nullopt;

  if (auto host = get_part(u, CURLUPART_HOST)) {
    if (is_special(url.scheme)) {
      // A Unicode name goes out in its ASCII form when libcurl can convert it.
      std::string name = get_part(u, CURLUPART_HOST, CURLU_PUNYCODE).value_or(*host);
      name = lowered(name);
      // libcurl decodes "%7F" and the like into the name; a browser refuses those.
      const bool bad = std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || c == '%';
      });
      if (bad) return std::nullopt;
      if (!name.empty() && name.front() != '[') {
        if (auto address = ipv4_host(name)) {
          if (address->empty()) return std::nullopt;
          name = std::move(*address);
        }
      }
      if (name != *host && curl_url_set(u, CURLUPART_HOST, name.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
      }
      *host = name;
    }
    url.host = *host;
  }

  auto user = get_part(u, CURLUPART_USER, CURLU_URLDECODE);
  auto password = get_part(u, CURLUPART_PASSWORD, CURLU_URLDECODE);
  if ((user && !user->empty()) || (password && !password->empty())) {
    url.credentials = Credentials{user.value_or(""), password.value_or("")};
  }
  curl_url_set(u, CURLUPART_USER, nullptr, 0);
  curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u, CURLUPART_OPTIONS, nullptr, 0);

  if (auto port = get_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    url.port = std::atoi(port->c_str());
  }
  auto href = get_part(u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!href) return std::nullopt;
  url.href = std::move(*href);
  return url;
}

// A URL of a scheme the relay never requests ("mailto:x", "data:,x",
// "file:///x"): it parses, but has no host, so only its text matters.
ParsedUrl opaque_url(std::string_view s, std::size_t scheme_len) {
  ParsedUrl url;
  url.scheme = lowered(s.substr(0, scheme_len));
  url.href = url.scheme + ":";
  for (std::size_t i = scheme_len + 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) {
      append_escaped(url.href, c);
    } else {
      url.href += static_cast<char>(c);
    }
  }
  return url;
}

std::optional<ParsedUrl> parse_clean(std::string s) {
  const std::size_t slen = scheme_length(s);
  if (slen == 0) return std::nullopt;
  const std::string scheme = lowered(std::string_view(s).substr(0, slen));
  const bool special = is_special(scheme);

  // Only special URLs are ever requested; for the others, libcurl would
  // read a host out of "h:///x" and the like, so only their text is kept.
  if (!special) return opaque_url(s, slen);

  std::size_t rest = slen + 1;
  if (scheme != "file") {
    // "http:host", "http:/host" and "http:\\host" all name the host.
    std::size_t i = rest;
    while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
    s = s.substr(0, rest) + "//" + s.substr(i);
  } else if (s.compare(rest, 2, "//") != 0) {
    return std::nullopt;
  } else {
    // Never requested either; libcurl 7.88 also writes "file:///" back as
    // "file://(nil)".
    return opaque_url(s, slen);
  }
  const std::size_t auth_from = rest + 2;
  for (std::size_t i = auth_from; i < s.size() && s[i] != '?' && s[i] != '#'; ++i) {
    if (s[i] == '\\') s[i] = '/';
  }
  const std::size_t auth_to = authority_end(s, auth_from);
  s = escape_extra_at_signs(s, auth_from, auth_to);
  s = encode_tail(s, authority_end(s, auth_from), true);

  curl::Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, s.c_str(), kSetFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return finish(u.get());
}

std::string without_fragment(std::string_view href) { return std::string(href.substr(0, href.find('#'))); }

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view input) {
  if (input.find('\0') != std::string_view::npos) return std::nullopt;
  return parse_clean(strip_whitespace(input));
}

std::optional<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference) {
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  std::string ref = strip_whitespace(reference);
  const bool special = is_special(base.scheme);

  // A reference in the base's own special scheme ("http:next" against an
  // http URL) is relative, as a browser resolves it: only two slashes (or
  // backslashes) after the colon start an authority.
  if (const std::size_t slen = scheme_length(ref);
      slen > 0 && special && lowered(std::string_view(ref).substr(0, slen)) == base.scheme) {
    ref.erase(0, slen + 1);
  }

  std::optional<ParsedUrl> out;
  if (scheme_length(ref) > 0) {
    out = parse_clean(ref);
  } else if (base.host.empty()) {
    // Only a requested URL is a base, and those have an authority; against
    // "mailto:x" libcurl would invent one.
    return std::nullopt;
  } else if (ref.empty() || ref[0] == '#') {
    // libcurl's resolver drops the last path segment here; same document.
    out = parse_clean(without_fragment(base.href) + encode_tail(ref, 0, special));
  } else {
    if (special) {
      for (std::size_t i = 0; i < ref.size() && ref[i] != '?' && ref[i] != '#'; ++i) {
        if (ref[i] == '\\') ref[i] = '/';
      }
    }
    const bool has_authority = ref.compare(0, 2, "//") == 0;
    std::size_t tail = 0;
    if (has_authority) {
      tail = authority_end(ref, 2);
      ref = escape_extra_at_signs(ref, 2, tail);
      tail = authority_end(ref, 2);
    }
    ref = encode_tail(ref, tail, special);
    // A colon in the first segment of a path ("..://h/", "1a:b") would make
    // libcurl read a scheme there; "./" keeps it a path, as a browser has it.
    if (!has_authority && !ref.empty() && ref[0] != '/' && ref[0] != '?') {
      const std::size_t segment_end = ref.find_first_of("/?#");
      if (ref.substr(0, segment_end).find(':') != std::string::npos) ref.insert(0, "./");
    }

    // The base's fragment plays no part, and libcurl 7.88 would keep it in
    // the path when the reference is a query alone.
    curl::Url u(curl_url());
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, without_fragment(base.href).c_str(), kSetFlags) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), kSetFlags) != CURLUE_OK) {
      return std::nullopt;
    }
    out = finish(u.get());
  }
  if (out) out->credentials.reset();
  return out;
}

bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace glimra::http
