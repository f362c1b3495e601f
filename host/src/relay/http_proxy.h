// Which proxy a request goes through, from the usual environment variables
// in either letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/types.h"

namespace glimra::http {

struct ProxySetting {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // hosts that bypass the proxy, curl's list syntax
};

ProxySetting proxy_from_env(std::string_view scheme, const EnvLookup& env);

std::optional<std::string> process_env(const std::string& name);

}  // namespace glimra::http
