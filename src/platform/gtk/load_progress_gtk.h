#pragma once
// The thin progress line along the top of the web view: it shows while a
// main-frame navigation of the window takes longer than kProgressDelay, so
// that a slow service never looks like a window that does nothing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/main_loop_timer_gtk.h"

namespace quorvel::gtk {

class LoadProgress {
 public:
  // Wraps `view` in an overlay that carries the line; put widget() into the
  // window in the view's place.
  explicit LoadProgress(WebKitWebView* view);
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  GtkWidget* widget() const { return overlay_; }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_progress(WebKitWebView*, GParamSpec*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  void show_fraction();
  void hide();

  WebKitWebView* view_;
  GtkWidget* overlay_;  // owned by the window once added
  GtkWidget* line_;     // owned by the overlay
  MainLoopTimer delay_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
