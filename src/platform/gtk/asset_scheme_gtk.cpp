/*
 * Serves the frontend's files, compiled into GResources, under the local scheme for WebKit.
 * register_asset_scheme hands WebKit the serve callback together with a boxed SchemeContext
 * holding the service origin and CallbackBox's destroy function, then marks the scheme secure and
 * CORS-enabled. serve accepts only the host localhost, maps an empty path or "/" to index.html and
 * refuses any path containing "..". It then looks the path up beneath the resource prefix and
 * answers with the bytes, a media type taken from the path and a Content-Security-Policy built
 * from the path and the service origin.
 */
#include "platform/gtk/asset_scheme_gtk.h"

#include <libsoup/soup.h>

#include "core/build_config.h"
#include "core/csp.h"
#include "core/diagnostics.h"
#include "core/local_assets.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

namespace {

constexpr const char* kResourcePrefix = "/nl/quorvel/desktop/frontend";

struct SchemeContext {
  std::string service_origin;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* context = static_cast<const SchemeContext*>(user_data);
  // Only qvapp://localhost/<file> is ours.
  GUriPtr parsed(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  // A URI that fails to parse, or names another host or none, gets the same not-found error as a
  // missing file.
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), "localhost") != 0) {
    diagnostics::debug("local-pages", "request refused: not for the host localhost");
    finish_not_found(request);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // The test is on the substring, so a file name such as "a..b" is refused as well.
  if (path.find("..") != std::string::npos) {
    diagnostics::debug("local-pages", "request refused: a path with \"..\"");
    finish_not_found(request);
    return;
  }
  const std::string resource = std::string(kResourcePrefix) + path;
  GBytesPtr bytes(g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) {
    diagnostics::debug("local-pages", "request answered 404: no such local page");
    finish_not_found(request);
    return;
  }
  gsize size = 0;
  // Only the size is read here; it becomes the response's content length, and the stream reads the
  // bytes itself.
  g_bytes_get_data(bytes.get(), &size);
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  const std::string media_type(media_type_for(path));
  webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The response takes ownership of the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy is computed per request, because it depends on the requested path as well as the
  // service origin.
  const std::string csp = content_security_policy(path, context->service_origin);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Content-Type", media_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::string service_origin) {
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve,
      CallbackBox<SchemeContext>::make(SchemeContext{std::move(service_origin)}),
      CallbackBox<SchemeContext>::destroy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorvel::gtk
