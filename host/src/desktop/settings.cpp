#include "desktop/settings.h"

#include <mutex>

#include "desktop/json_file.h"

namespace glimra {
namespace {

// Two writers in one process (the page's command and the window closing)
// must not read the same old file and each drop the other's key.
std::mutex settings_lock;

}  // namespace

nlohmann::ordered_json load_settings(const std::string& dir) {
  auto value = read_json_file(dir, kSettingsFile);
  return value.is_object() ? value : nlohmann::ordered_json::object();
}

Result<Unit> merge_settings(const std::string& dir, const nlohmann::ordered_json& values) {
  if (!values.is_object()) return fail("the settings to save must be an object");
  std::lock_guard lock(settings_lock);
  auto all = load_settings(dir);
  for (const auto& [key, value] : values.items()) all[key] = value;
  return write_json_file(dir, kSettingsFile, all);
}

}  // namespace glimra
