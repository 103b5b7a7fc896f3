/*
 * Carries out each menu StandardRole with GTK or WebKit actions. Edit roles run WebKit editing
 * commands on the view, window roles act on the GtkWindow or the WebWindow, and About and Quit
 * need only the application.
 */
#include "platform/gtk/standard_items_gtk.h"

#include "platform/gtk/about_dialog_gtk.h"
#include "platform/gtk/backend_gtk.h"

namespace quorvel::gtk {

namespace {

// The current state is read from the GdkWindow. A window that is not realised has none, counts as
// not full screen, and is made full screen.
void toggle_full_screen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const bool full = gdk_window != nullptr &&
                    (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

void run_standard_item(StandardRole role, GtkApplication* app, WebWindow* window) {
  GtkWindow* gtk_window = window != nullptr ? window->gtk_window() : nullptr;
  WebKitWebView* view = window != nullptr ? window->web_view() : nullptr;
  // Without a view, every edit role does nothing.
  auto edit = [view](const char* command) {
    if (view != nullptr) webkit_web_view_execute_editing_command(view, command);
  };
  switch (role) {
    case StandardRole::about:
      // About takes its entry from the app menu layout for kPlatformName; with no window,
      // `gtk_window` is nullptr here.
      show_about_dialog(app_menu_layout(kPlatformName).about, gtk_window);
      break;
    case StandardRole::hide:
      if (window != nullptr) window->hide();
      break;
    case StandardRole::quit:
      // Quit asks the GApplication to end its run, whether or not a window exists.
      g_application_quit(G_APPLICATION(app));
      break;
    case StandardRole::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardRole::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardRole::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardRole::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardRole::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardRole::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardRole::enter_full_screen:
      if (gtk_window != nullptr) toggle_full_screen(gtk_window);
      break;
    case StandardRole::minimize:
      // Minimize iconifies the GTK window, while zoom below goes through WebWindow's maximise
      // toggle.
      if (gtk_window != nullptr) gtk_window_iconify(gtk_window);
      break;
    case StandardRole::zoom:
      if (window != nullptr) window->toggle_maximize();
      break;
    case StandardRole::services:
    case StandardRole::hide_others:
    case StandardRole::show_all:
      break;  // not on this platform's menu
  }
}

}  // namespace quorvel::gtk
