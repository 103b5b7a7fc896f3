#pragma once
// Which page, in which window, may call which page command. Fixed at build
// time: each row of the command table (core/desktop_commands.h) carries its
// grant, and command_allowed reads it.

#include <string>
#include <string_view>

#include "core/build_config.h"
#include "core/url/url.h"

namespace quorvel {

// The pages a command is granted to.
struct PageGrant {
  std::string_view window;  // the label of the window whose pages may call it
  bool local_pages;         // the shell's local pages (see is_local_page)
  bool service_pages;       // pages of the service origin (see is_service_page)
};

// The grant of every command today: the shell's own pages and the service's,
// in the main window.
inline constexpr PageGrant kOwnPagesOfMainWindow{kMainWindowLabel, true, true};

// True when `page_url_text` is a page of the local origin (qvapp://localhost,
// no port, no credentials). Never http(s) localhost.
bool is_local_page(std::string_view page_url_text);

// True when `page_url_text` has the same origin as `service_url` and carries
// no credentials (so "https://service@evil.example/" and look-alike hosts
// never match).
bool is_service_page(std::string_view page_url_text, const url::Url& service_url);

// Whether a call of `command` from a page with URL `page_url_text` in the
// window labelled `window_label` is granted: the command has a row whose
// grant covers that window and page. `service_url` is the compiled-in
// service URL.
bool command_allowed(std::string_view command, std::string_view page_url_text,
                     std::string_view window_label, const url::Url& service_url);

// The bridge's answer to a call that no grant covers.
std::string command_refusal_text(std::string_view command);

}  // namespace quorvel
