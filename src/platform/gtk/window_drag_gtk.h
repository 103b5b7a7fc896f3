#pragma once
// Window moves from the page's drag regions. The page asks for a drag after
// the press reached it; the move starts once the pressed pointer passes the
// drag threshold, as on a title bar, so that a click or double-click on the
// region stays a click.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class WindowDrag {
 public:
  WindowDrag(GtkWindow* window, WebKitWebView* view);
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;

  // The page runtime's window command for a press on its drag region.
  void start_drag();

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);

  GtkWindow* window_;
  std::vector<ScopedSignal> signals_;
  // The last primary press on the web view.
  struct Press {
    guint button = 0;
    int root_x = 0, root_y = 0;
    guint32 time = 0;
  } last_press_;
  bool button_down_ = false;  // the last primary press is not released yet
  bool drag_armed_ = false;   // the page asked for a drag of that press
};

}  // namespace quorvel::gtk
