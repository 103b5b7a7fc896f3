#pragma once
// Which URLs stay in the main window, which go to the system, and how the
// shell moves the window to a service path. The rules decide; the backend
// applies the decision to its web view.

#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace quorvel {

struct Desktop;
namespace platform {
class ExternalOpener;
}

// allow: let the web view go on (for a new window: its default handling).
// Otherwise refuse, and hand `open_externally_url` (when set) to
// open_externally, which acts only for the schemes it accepts.
struct NavigationDecision {
  bool allow = false;
  std::optional<std::string> open_externally_url;

  bool operator==(const NavigationDecision&) const = default;
};

// A navigation of the main window. First matching rule: the local scheme;
// the service origin; blob:, data: and about:; else refuse and hand out.
// Localhost over http(s) is never local here: the shell's pages are served
// only through the local scheme.
NavigationDecision allow_navigation(const url::Url& service_url, const url::Url& target);
// As above for a URI text; a text that does not parse is refused.
NavigationDecision allow_navigation(const url::Url& service_url, std::string_view target_uri);

// A request for a new window: blob: is left to the web view, everything else
// (service pages too) is refused and handed out.
NavigationDecision decide_new_window(const url::Url& target);
NavigationDecision decide_new_window(std::string_view target_uri);

// Hands the URL's normalised text to the system when its scheme is exactly
// http, https, mailto or tel; anything else (or an unparsable text) is dropped.
void open_externally(platform::ExternalOpener& opener, const url::Url& target);
void open_externally(platform::ExternalOpener& opener, std::string_view target_uri);

// Applies a refusal's hand-out, if any.
void carry_out(const NavigationDecision& decision, platform::ExternalOpener& opener);

// The script that shows `path` in the page: a "qv:desktop-open" event for a
// page with window.__qvDesktopBridge, else a navigation to origin + path.
std::string open_path_script(std::string_view path, std::string_view origin);

// Shows a service path in the main window: an invalid path does nothing at
// all; otherwise the window is brought forward and the script is run.
// Callable from any thread.
void open_service_path(Desktop& desktop, std::string_view path);

}  // namespace quorvel
