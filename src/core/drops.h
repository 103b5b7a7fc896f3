#pragma once
// Links dropped onto the window from another program. A page that takes the
// drop itself (an upload by drag and drop) gets the files and the text; what
// it leaves to the window is decided here, never by WebKit's own fallback of
// loading the dropped URL in the page.

#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

enum class DropAction {
  open_in_window,  // a page of the service
  hand_out,        // another site: to the browser, once (the drop is the user's input)
  refuse,          // anything else: javascript:, data:, about:, blob:, file:, the local page …
};

// What a dropped link that the page left to the window does.
DropAction dropped_link_action(const url::Url& service_url, std::string_view uri);

// The text/uri-list that reaches the page (and WebKit): only http(s) and
// file: URIs. A javascript: URL would run in the page as soon as WebKit
// loads it, and data:, about: and blob: documents would replace the page;
// their text still comes with the drop's text/plain.
std::string uri_list_for_page(std::string_view uri_list);

// The same for a _NETSCAPE_URL (the URL, a line feed, its title): "" when
// its URL is not kept.
std::string netscape_url_for_page(std::string_view netscape_url);

// The URL WebKit would load for a kept uri-list: its first URI, "" when none.
std::string first_uri(std::string_view uri_list);

}  // namespace quorvel
