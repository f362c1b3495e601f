#include "origin.h"

#include <string>

namespace glimra {

bool is_app_origin(std::string_view uri) {
  const std::string prefix = std::string(kAppScheme) + "://" + std::string(kAppHost);
  if (uri.size() < prefix.size()) return false;
  // The scheme compares without regard to case; the host as written.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = uri[i];
    if (i < kAppScheme.size() && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  if (uri.size() == prefix.size()) return true;
  const char next = uri[prefix.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace glimra
