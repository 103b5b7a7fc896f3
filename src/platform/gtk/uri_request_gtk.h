#pragma once
// What a WebKit URI request says about itself, as plain strings: for the
// navigation and download decisions, which take no WebKit types.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace quorvel::gtk {

// The request's URI, "" without a request.
inline std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// The URI of the document the view shows (or is loading), "" before any.
inline std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// The page that sent a request (its Referer), "" when it carries none.
inline std::string request_referrer(WebKitURIRequest* request) {
  SoupMessageHeaders* headers =
      request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer != nullptr ? referrer : "";
}

// WebKit hands us normalised URIs with a lower-case scheme.
inline bool is_web_url(std::string_view uri) {
  return uri.rfind("http:", 0) == 0 || uri.rfind("https:", 0) == 0;
}

}  // namespace quorvel::gtk
