// The app's own origin. Bridge messages are answered, and navigation
// allowed, only for documents of this origin.
#pragma once

#include <string_view>

namespace glimra {

inline constexpr std::string_view kAppScheme = "glimra";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppStartUri = "glimra://app/index.html";

// True when uri is glimra://app exactly, followed by nothing or by a path,
// query or fragment. Anything else (other scheme, host, port, user info,
// "glimra://app.example/") is foreign.
bool is_app_origin(std::string_view uri);

}  // namespace glimra
