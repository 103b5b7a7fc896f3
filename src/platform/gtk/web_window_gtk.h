#pragma once
// The main window: a GtkApplicationWindow holding the WebKit web view, with
// the navigation and new-window policy applied, the page's keys and window
// drags handled, and the page bridge (page_bridge_gtk.h) and the downloads
// (downloads_gtk.h) of its view attached.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/desktop.h"
#include "core/navigation.h"
#include "core/ports/main_window.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/page_bridge_gtk.h"

namespace quorvel::gtk {

struct WebWindowOptions {
  std::string bridge_script;  // the bridge script with the configuration filled in
  std::string first_uri;      // the local start page
};

class WebWindow final : public platform::MainWindow {
 public:
  // Creates and shows the window. `context` is the shared web context with
  // the local scheme registered. The window lives until the process ends.
  static Result<std::unique_ptr<WebWindow>> create(GtkApplication* app, WebKitWebContext* context,
                                                   Desktop& desktop,
                                                   const WebWindowOptions& options);
  ~WebWindow() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  void present() override;
  void hide() override;
  void request_close() override;
  Result<void> set_title(const std::string& title) override;
  void evaluate_script(const std::string& script) override;
  void load_uri(const std::string& uri) override;
  std::string current_uri() const override;
  bool shows_own_page() const override;
  void set_zoom(double factor) override;
  Result<void> print() override;

  // Window commands of the page runtime's drag-region attribute. A drag
  // starts once the pressed pointer moves past the drag threshold, as on a
  // title bar, so that a click or double-click on the region stays a click.
  void start_drag();
  void toggle_maximize();

 private:
  WebWindow(Desktop& desktop) : desktop_(desktop) {}

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);

  bool decide_navigation(WebKitNavigationPolicyDecision* decision);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  // Hand-outs that no page of ours vouches for (mail, telephone, a new
  // window) go out once per user input with a gesture.
  void hand_out_on_input(const NavigationDecision& verdict, bool user_gesture);
  // A top-level load that the boundary rules stopped before it was sent.
  void blocked_at_top_level(const std::string& failing_uri);
  void install_boundary_rules();
  // Whether the key is one a page may not keep from the menu: quitting and
  // closing the window. The page sees it, and its item runs all the same.
  bool is_reserved_key(const GdkEventKey* event) const;
  // A key the page left unhandled comes back from WebKit as a copy of the
  // event it was given: the key as it was sent, when `event` is one.
  struct SentKey {
    guint32 time;
    guint16 hardware_keycode;
    guint state;
    guint keyval;
    bool reserved;  // its menu item ran without waiting for the page
  };
  std::optional<SentKey> take_returned_key(const GdkEventKey* event);
  // Asks the page whether the input that just came goes into a frame of
  // another site: a press at `point` (view pixels), else a key (see focus_).
  void check_input_target(std::optional<std::pair<double, double>> point);

  Desktop& desktop_;
  GtkWindow* window_ = nullptr;    // owned by the GtkApplication
  WebKitWebView* view_ = nullptr;  // owned by the window
  GRef<WebKitUserContentManager> content_manager_;
  std::unique_ptr<BridgeEndpoint> bridge_;
  std::unique_ptr<WebViewDownloads> downloads_;
  std::vector<ScopedSignal> signals_;
  GRef<GCancellable> cancellable_;  // pending work that needs this window

  UserInputGate input_gate_;
  std::deque<SentKey> keys_at_page_;  // given to the page, not back yet
  // Where the last click or key went: into a frame of another site or not,
  // once the page has answered. Until the first input nothing is in doubt.
  struct FocusCheck {
    bool known = true;
    bool in_foreign_frame = false;
    unsigned long long checks = 0;
  } focus_;
  // Recent foreign http(s) navigations, newest last: when the boundary rules
  // stop one at the top level, who asked for it decides its hand-out.
  struct ForeignNavigation {
    std::string uri;
    NavigationInitiator initiator;
    bool redirect = false;
  };
  std::deque<ForeignNavigation> foreign_navigations_;

  // The last primary press on the web view, for a window drag.
  struct Press {
    guint button = 0;
    int root_x = 0, root_y = 0;
    guint32 time = 0;
  } last_press_;
  bool button_down_ = false;  // the last primary press is not released yet
  bool drag_armed_ = false;   // the page asked for a drag of that press
};

}  // namespace quorvel::gtk
