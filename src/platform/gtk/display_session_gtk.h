#pragma once
// What differs between an X11 and a Wayland session, in one place: how the
// desktop learns which app a window belongs to, how a launcher's activation
// token reaches the running instance, and whether a window's position can be
// known at all.

#include <gtk/gtk.h>

#include <string_view>

namespace quorvel::gtk {

// Before gtk_init: takes the launcher's activation token out of the
// environment, from XDG_ACTIVATION_TOKEN (newer launchers) when there is no
// DESKTOP_STARTUP_ID (GTK 3's), so nothing the program starts later reuses
// a spent token. A DESKTOP_STARTUP_ID is left to GTK, which reads it itself.
void adopt_launcher_activation_token();

// The application object: a GtkApplication that sends an adopted
// XDG_ACTIVATION_TOKEN to the running instance with a second launch or a
// link, as the "desktop-startup-id" GTK 3 presents the window with there.
GtkApplication* new_application(const char* application_id, GApplicationFlags flags);

// After gtk_init: on Wayland the window's app_id, by which the shell finds the
// desktop file (its icon, its name, grouping in the dock), is the application
// id. X11 keeps the window class the desktop file names in StartupWMClass.
void name_windows_for_the_desktop(std::string_view app_id);

// False on Wayland: the compositor neither tells a window where it is nor lets
// it choose, so a remembered position is neither stored nor restored there.
bool window_positions_known();

}  // namespace quorvel::gtk
