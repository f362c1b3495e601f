/*
 * Reads a small JSON file whole without throwing on a parse error, and writes one back as indented
 * text.
 */
#include "desktop/json_file.h"

#include <fstream>
#include <sstream>

#include "commands/beneath_root.h"
#include "commands/drafts.h"

namespace glimra {

nlohmann::ordered_json read_json_file(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  // Text that does not parse gives a discarded value, which fails a caller's is_object() check.
  return nlohmann::ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

Result<Unit> write_json_file(const std::string& dir, const std::string& name, const nlohmann::ordered_json& value) {
  if (auto made = create_private_dirs(dir); !made) return made;
  return replace_beneath(dir, name, value.dump(2) + "\n");
}

}  // namespace glimra
