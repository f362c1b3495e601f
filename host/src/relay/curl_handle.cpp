#include "relay/curl_handle.h"

#include <mutex>

namespace glimra::curl {

void ensure_global_init() {
  static std::once_flag once;
  // Never paired with curl_global_cleanup: worker threads may still be in a
  // transfer when the process ends.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace glimra::curl
