#pragma once
// The downloads of one web view. Only our own documents save files: never a
// frame's own load (WebKit does not say who asked for it, and a frame of
// another site can ask for one of ours without a Referer), a data: or blob:
// file only on the user's own input in one of our documents. Each goes under
// a new name reserved race-free in the user's download folder, because
// WebKit removes an existing file it is pointed at; only a transfer that
// arrived whole keeps its file, and the desktop hears when it is finished.

#include <webkit2/webkit2.h>

#include <deque>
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

  // A data: or blob: navigation of the view, and whether it came with a user
  // gesture whose input went into one of our documents: a download of that
  // URL that follows is the user's.
  void saw_navigation(std::string uri, bool own_input);

  // The response to a frame's own load (not the page's): when it would become
  // a download, refuses it (true, decided). Otherwise false: not ours to
  // decide.
  bool refuse_frame_download(WebKitResponsePolicyDecision* decision);
  // Told with true when an admitted download starts and with false when it
  // has ended, however it ended (the session waits for downloads).
  void set_activity_hook(std::function<void(bool running)> hook) { activity_ = std::move(hook); }

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  bool take_own_input(const std::string& uri);

  struct SeenNavigation {
    std::string uri;
    bool own_input;
  };

  WebKitWebView* view_;
  Desktop& desktop_;
  PendingDownloads pending_;
  std::deque<SeenNavigation> seen_;
  std::function<void(bool running)> activity_;
  ScopedSignal started_;
};

}  // namespace quorvel::gtk
