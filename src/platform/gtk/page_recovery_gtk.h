#pragma once
// What the main window does when the page under it fails (the rules are in
// core/page_recovery.h): its web process ends (a crash, the memory limit), a
// main-frame load of the service fails before or after the page started to
// arrive, a navigation of the service has no response in time, or a gateway
// answers 502/503/504 for the service. The window never keeps a dead page,
// WebKit's error page or a proxy's page: it loads the page again, or the
// local offline card with that page as its way back.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "core/page_recovery.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/main_loop_timer_gtk.h"

namespace quorvel::gtk {

class PageRecovery {
 public:
  // Watches `view` (owned by the window, which owns this object).
  // `response_timeout`: how long a main-frame navigation of the service may
  // wait for its response.
  PageRecovery(WebKitWebView* view, Desktop& desktop, std::chrono::milliseconds response_timeout);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Whether a live page holds the view: its web process runs and answers.
  // A dead or hung page gets no keys first and no events of the shell.
  bool page_alive() const;

 private:
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  bool decide_response(WebKitResponsePolicyDecision* decision);
  void no_response_in_time();
  void go(const std::string& uri);

  WebKitWebView* view_;  // owned by the window
  RecoveryRules rules_;
  std::chrono::milliseconds response_timeout_;
  bool process_ended_ = false;  // and no document has arrived since
  MainLoopTimer response_timer_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
