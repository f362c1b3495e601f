// Everything fixed at build time that the shell needs to open the window:
// metadata, window configuration, security policy, page assets and icon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "result.h"

namespace glimra {

struct AppMetadata {
  std::string_view product_name = "Glimra Code Viewer";
  std::string_view version = "0.1.0";
  std::string_view description = "Read-only reviewer and code commenter for Glimra codebases.";
  std::string_view package_name = "glimra-code-viewer";
  std::string_view app_id = "dev.glimra.CodeViewer";
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Glimra Code Viewer";
  std::string_view content = "index.html";
  int width = 1360;
  int height = 860;
  int min_width = 900;
  int min_height = 560;
  bool resizable = true;
  bool decorated = true;
  bool dark = true;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // row-major, 4 bytes a pixel
};

struct AppContext {
  AppMetadata metadata;
  WindowConfig window;
  std::string csp;
  std::span<const EmbeddedAsset> assets;
  Icon icon;
};

// The page's content security policy; rag_host is the knowledge service's.
std::string content_security_policy(std::string_view rag_host);

// The 32x32 window icon, drawn in code so the program carries no files.
Icon make_window_icon();

// Checks that the page document is present and intact.
Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets);

}  // namespace glimra
