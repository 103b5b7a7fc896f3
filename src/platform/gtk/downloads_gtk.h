#pragma once
// The downloads of one web view. Only our own pages save files (never a
// frame of another site on its own, a data: link only after a user's
// gesture); each goes under a new name reserved race-free in the user's
// download folder, because WebKit removes an existing file it is pointed
// at, and the desktop hears when it is finished.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/desktop.h"
#include "core/downloads.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class WebViewDownloads {
 public:
  // Takes the downloads that `context` starts for `view`; the others are
  // left to their own views. Lives as long as the view.
  WebViewDownloads(WebKitWebContext* context, WebKitWebView* view, Desktop& desktop);
  WebViewDownloads(const WebViewDownloads&) = delete;
  WebViewDownloads& operator=(const WebViewDownloads&) = delete;

  // The view's last data: navigation and whether it came with a user
  // gesture: a data: download that follows it is the user's.
  void saw_data_navigation(std::string uri, bool user_gesture);
  // Told with true when an admitted download starts and with false when it
  // has ended, however it ended (the session waits for downloads).
  void set_activity_hook(std::function<void(bool running)> hook) { activity_ = std::move(hook); }

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  WebKitWebView* view_;
  Desktop& desktop_;
  PendingDownloads pending_;
  std::string last_data_uri_;
  bool last_data_gesture_ = false;
  std::function<void(bool running)> activity_;
  ScopedSignal started_;
};

}  // namespace quorvel::gtk
