// Figures a test reports for the reliability report (docs/reliability.md):
// when GLIMRA_FIGURES_DIR is set, each call appends one JSON line
// {"area", "what", "value"} to host.jsonl there; otherwise nothing happens.
#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace glimra::testing {

inline void record_figure(const std::string& area, const std::string& what, const nlohmann::json& value) {
#ifdef GLIMRA_NO_FIGURES
  return;
#endif
  const char* dir = std::getenv("GLIMRA_FIGURES_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::ofstream out(std::string(dir) + "/host.jsonl", std::ios::app);
  out << nlohmann::json{{"area", area}, {"what", what}, {"value", value}}.dump() << '\n';
}

}  // namespace glimra::testing
