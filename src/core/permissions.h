#pragma once
// Which page, in which window, may call which shell command. Fixed at build
// time: two capabilities, each granting the same six commands to the main
// window, one for the shell's local pages and one for the service's pages.

#include <array>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

inline constexpr std::string_view kCommandWindowStartDrag = "window_start_drag";
inline constexpr std::string_view kCommandWindowToggleMaximize = "window_toggle_maximize";

enum class CapabilityPages {
  // Pages of the local origin: scheme qvapp, host localhost.
  Local,
  // Pages whose URL matches the service origin followed by "/*".
  Remote,
};

struct Capability {
  std::string_view identifier;
  CapabilityPages pages;
  std::string_view window;
  std::array<std::string_view, 6> commands;
};

// The capabilities in configuration order: "quorvel-local", "quorvel-remote".
const std::array<Capability, 2>& capabilities();

// True when `page_url_text` is a page of the local origin (qvapp://localhost,
// no port, no credentials). Never http(s) localhost.
bool is_local_page(std::string_view page_url_text);

// True when `page_url_text` has the same origin as `service_url` and carries
// no credentials (so "https://service@evil.example/" and look-alike hosts
// never match).
bool is_service_page(std::string_view page_url_text, const url::Url& service_url);

// Whether a call of `command` from a page with URL `page_url_text` in the
// window labelled `window_label` is granted. `service_url` is the compiled-in
// service URL.
bool command_allowed(std::string_view command, std::string_view page_url_text,
                     std::string_view window_label, const url::Url& service_url);

// The bridge's answer to a call that no capability grants.
std::string command_refusal_text(std::string_view command);

}  // namespace quorvel
