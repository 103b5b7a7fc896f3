#pragma once
// What the menu's standard items (About, Hide, Quit, the edit items, the
// window items) do on this platform: GTK's and WebKit's own actions on the
// main window and its web view.

#include <gtk/gtk.h>

#include "core/menu_layout.h"
#include "platform/gtk/web_window_gtk.h"

namespace quorvel::gtk {

// Carries out `role` for `app`; `window` is the main window, nullptr before
// it exists (then only About and Quit act). Roles this platform's menu does
// not have do nothing.
void run_standard_item(StandardRole role, GtkApplication* app, WebWindow* window);

}  // namespace quorvel::gtk
