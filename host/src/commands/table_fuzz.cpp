// The command layer's argument decoding on any JSON text: every command
// either decodes or refuses with a sentence naming itself, and never
// crashes or hangs. Decoded commands are not run (they would touch the
// disk and the network).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<glimra::CommandSpec> table =
      glimra::make_command_table(glimra::CommandEnv{[] { return std::optional<std::string>{}; }});
  const glimra::Json args = glimra::Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  for (const glimra::CommandSpec& spec : table) {
    const auto decoded = spec.decode(args);
    if (!decoded && decoded.error().find(std::string(spec.name)) == std::string::npos) std::abort();
  }
  return 0;
}
