// HTTP grammar checks for what the page asks the relay to send.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimra::http {

// A token: one or more letters, digits or !#$%&'*+-.^_`|~.
bool is_token(std::string_view s);

// Upper-cases a method (full Unicode mapping) and checks that the result is
// a token; nothing when it is not.
std::optional<std::string> normalize_method(std::string_view method);

// A field value may hold anything but control characters other than tab.
bool is_field_value(std::string_view s);

// "Basic <base64(user:password)>"; a missing password leaves "user:".
std::string basic_authorization(std::string_view user, std::string_view password);

bool iequals(std::string_view a, std::string_view b);

}  // namespace glimra::http
