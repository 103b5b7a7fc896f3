#pragma once
// The boundary of one web view: which navigations stay in the window, which
// are handed to the system and on whose word, and the content rules that stop
// every foreign top-level document load before it is sent. The rules are in
// core/navigation.h; this applies them to WebKit.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "core/foreign_navigations.h"
#include "core/navigation.h"
#include "platform/gtk/drop_policy_gtk.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class InputTarget;
class WebViewDownloads;

class NavigationPolicy {
 public:
  // Attaches to `view` and starts compiling the boundary rules into
  // `content_manager` (the view's). The view does not wait for them: the
  // start page is ours and only ever moves on to the service.
  NavigationPolicy(WebKitWebView* view, WebKitUserContentManager* content_manager, Desktop& desktop,
                   InputTarget& input, WebViewDownloads& downloads);
  ~NavigationPolicy();
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // The shell itself is about to load `uri` in the view: no frame asked.
  void expect_load(const std::string& uri);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  bool decide_navigation(WebKitNavigationPolicyDecision* decision);
  // The load WebKit starts for a link dropped onto the view.
  bool decide_drop(WebKitNavigationPolicyDecision* decision, const std::string& uri,
                   DropAction action);
  bool decide_new_window(WebKitNavigationPolicyDecision* decision);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  // Hand-outs that no page of ours vouches for (mail, telephone, a new
  // window) go out once per user input with a gesture.
  void hand_out_on_input(const NavigationDecision& verdict, bool user_gesture);
  // A top-level load that the boundary rules stopped before it was sent.
  void blocked_at_top_level(const std::string& failing_uri);
  void install_boundary_rules(WebKitUserContentManager* content_manager);

  WebKitWebView* view_ = nullptr;
  Desktop& desktop_;
  InputTarget& input_;
  WebViewDownloads& downloads_;
  GRef<WebKitUserContentManager> content_manager_;
  GRef<GCancellable> cancellable_;  // the rules' compilation
  std::vector<ScopedSignal> signals_;
  ForeignNavigations foreign_navigations_;
  DropPolicy drops_;
  // A frame of another site loaded into the document the window shows.
  bool foreign_frames_ = false;
  std::optional<std::string> expected_load_;  // normalised
};

// Loads one of our own pages (or the service's) in `view` on the shell's
// word: its navigation policy knows no frame asked for it.
void load_own_page(WebKitWebView* view, const std::string& uri);

}  // namespace quorvel::gtk
