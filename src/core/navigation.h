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
// the service origin; a blob: made by one of those two; data: and about:;
// else refuse and hand out. A blob: of another site is refused and not handed
// out: it can only come from a foreign frame, and it would otherwise take
// over the window (a subframe's own blob: pages are refused with it).
// Localhost over http(s) is never local here: the shell's pages are served
// only through the local scheme.
NavigationDecision allow_navigation(const url::Url& service_url, const url::Url& target);
// As above for a URI text; a text that does not parse is refused.
NavigationDecision allow_navigation(const url::Url& service_url, std::string_view target_uri);

// A request for a new window: blob: is left to the web view, everything else
// (service pages too) is refused and handed out.
NavigationDecision decide_new_window(const url::Url& target);
NavigationDecision decide_new_window(std::string_view target_uri);

// Whether a document at `uri` is the shell's or the service's own: the local
// origin, the service origin, or a blob: that one of them made. about: and
// data: documents are not: their address does not say who made them.
bool is_own_document(const url::Url& service_url, std::string_view uri);

// Where the window goes when a main-frame load of `failing_uri` failed
// without an answer from the server: for a page of the service, the local
// offline page, which returns to that page once the service answers again
// (as "Herlaad" does without the service). Nothing for any other page.
std::optional<std::string> offline_page_after_failed_load(const url::Url& service_url,
                                                          std::string_view failing_uri);

// WebKit's content-blocker rules (JSON) that keep every top-level document
// load other than our own from being requested at all: the service origin,
// the local origin, our blob:s, about: and data: pass; anything else in the
// main frame fails before a request leaves, and the shell hands it out. Frames
// inside a page are not affected.
std::string top_level_boundary_rules(const url::Url& service_url);

// What the window knows about a navigation that the rules would keep in the
// window (one of our documents, about:, data:) when it decides it. WebKit does
// not say which frame asked for a navigation, nor whether it is the page's
// own or a frame's; this is what is left to tell a foreign frame's word.
struct KeptNavigation {
  std::string referrer;  // the request's Referer, "" when none
  bool redirect = false;
  bool history = false;     // back/forward or reload
  bool shell_load = false;  // the shell itself asked for exactly this URL
  // A frame of another site has loaded into the document the window shows.
  bool foreign_frames = false;
  // The user gave a press or key to such a frame since the document came
  // (or where the last input went is not known yet).
  bool foreign_frame_input = false;
};

// Whether a frame of another site may have asked for the navigation, which
// then never changes the window's document. A Referer names the document
// that asked: another site's is foreign, ours is ours. Without one (a frame
// can suppress it, and a data: frame has none) only a page with no foreign
// frame is sure to have asked itself. WebKit lets a frame send the top to
// about:, data: or the local page (another site than the top) only after
// the user interacted with that frame, so those wait for such an input. A
// redirect follows a navigation already decided, the shell's own loads and
// history moves are not a frame's (a frame's history.back() is as in a
// browser).
bool may_come_from_foreign_frame(const url::Url& service_url, const url::Url& target,
                                 const KeptNavigation& navigation);

// Who asked for a foreign top-level navigation: the page it came from (the
// request's Referer, "" when none) and whether WebKit saw a user gesture.
struct NavigationInitiator {
  std::string referrer;
  bool user_gesture = false;
};

// Hand-outs that no page of ours vouches for need a user's own input, once:
// a press or key in the view allows one hand-out at most. This keeps a
// foreign frame from launching the mail program or the browser on its own
// or many times over one click.
class UserInputGate {
 public:
  // A press or key reached the web view.
  void input() { ++inputs_; }
  // True, and the input used up, when WebKit saw a gesture and an input is
  // not yet used for a hand-out.
  bool take(bool user_gesture);

 private:
  unsigned long long inputs_ = 0;
  unsigned long long used_ = 0;
};

// Whether a refused foreign top-level navigation goes to the system: when a
// page of ours started it (a link, a form, a redirect of the service), or
// else once per user input with a gesture.
bool hand_out_top_level(const url::Url& service_url, const NavigationInitiator& initiator,
                        UserInputGate& gate);

// Whether the target of a redirect that took one of our pages elsewhere goes
// to the system: only when a page of ours asked for the page that redirected.
// A redirect a frame planted (its Referer is its own, or none) never does.
bool hand_out_redirect(const url::Url& service_url, const NavigationInitiator& initiator);

// Whether a download may start. Our own pages' downloads do: the URL is ours
// (a blob: of ours included) and no other site's page sent it. A data:
// download has no origin of its own: it needs a user gesture. Anything else
// (a foreign frame's attachment, a foreign blob:) never starts.
bool download_admitted(const url::Url& service_url, std::string_view download_uri,
                       std::string_view referrer, bool data_user_gesture);

// Hands the URL's normalised text to the system when its scheme is exactly
// http, https, mailto or tel; anything else (or an unparsable text) is dropped.
void open_externally(platform::ExternalOpener& opener, const url::Url& target);
void open_externally(platform::ExternalOpener& opener, std::string_view target_uri);

// Applies a refusal's hand-out, if any.
void carry_out(const NavigationDecision& decision, platform::ExternalOpener& opener);

// The script that shows `path` in the page: a "qv:desktop-open" event for a
// page with window.__qvDesktopBridge, else a navigation to origin + path.
std::string open_path_script(std::string_view path, std::string_view origin);

// Wraps a script for the main window's page so that it runs only in a
// document of the service or local origin, should the page have changed
// since the window said it shows one of ours. `location` cannot be
// redefined by a page, so the check holds in the page's own world.
std::string own_page_only(std::string_view script, std::string_view service_origin);

// Shows a service path in the main window: an invalid path does nothing at
// all; otherwise the window is brought forward and, when it shows a page of
// ours, the script is run; any other document is replaced by the path.
// Callable from any thread.
void open_service_path(Desktop& desktop, std::string_view path);

}  // namespace quorvel
