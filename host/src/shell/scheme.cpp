/*
 * Answers the web view's requests on the app's scheme from assets embedded in the program. The
 * origin is checked, the path looked up, and the asset decompressed into memory and sent with its
 * headers; a step that fails finishes the request with an error instead. The handler works on the
 * AppContext given at registration, held by bare pointer.
 */
#include "shell/scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "origin.h"
#include "shell/gobject_ptr.h"

namespace glimra {
namespace {

// The request only reads the error, so it is still ours to free.
void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_origin(uri)) {
    finish_error(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_asset(app->assets, path ? path : "/");
  if (!asset) {
    finish_error(request, "not found");
    return;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    finish_error(request, body.error());
    return;
  }
  const std::string type(content_type_for(asset->path));
  const std::size_t size = body->size();
  // g_bytes_new copies the body, so the stream stays valid after `body` ends with this function,
  // while WebKit may still be reading.
  GBytesPtr bytes(g_bytes_new(body->data(), size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // These replace every header, so the type is repeated here: without it
  // the style sheet is refused in strict mode.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The policy governs the document that loads the other assets, so it is sent with documents
  // alone.
  if (is_document(asset->path)) {
    soup_message_headers_append(headers, "Content-Security-Policy", app->csp.c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const AppContext& app) {
  const std::string scheme(kAppScheme);
  // The cast only fits the gpointer parameter: on_request turns it back into a const pointer and
  // writes nothing through it.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_request,
                                         const_cast<AppContext*>(&app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace glimra
