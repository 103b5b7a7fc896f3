#pragma once
// What differs between an X11 and a Wayland session, in one place: how the
// desktop learns which app a window belongs to, how a launcher's activation
// token reaches the running instance, and whether a window's position can be
// known at all.

#include <gtk/gtk.h>

#include <string_view>

namespace quorvel::gtk {

// Before gtk_init: a launcher that hands over its activation token only as
// XDG_ACTIVATION_TOKEN gets it passed on as DESKTOP_STARTUP_ID, the variable
// GTK 3 reads and sends to the running instance with a second launch, which
// then presents its window with that token. The variable is cleared either
// way, so nothing the program starts later reuses a spent token.
void adopt_launcher_activation_token();

// After gtk_init: on Wayland the window's app_id, by which the shell finds the
// desktop file (its icon, its name, grouping in the dock), is the application
// id. X11 keeps the window class the desktop file names in StartupWMClass.
void name_windows_for_the_desktop(std::string_view app_id);

// False on Wayland: the compositor neither tells a window where it is nor lets
// it choose, so a remembered position is neither stored nor restored there.
bool window_positions_known();

}  // namespace quorvel::gtk
