#include "platform/gtk/display_session_gtk.h"

#include <gdk/gdkwayland.h>

#include <string>

namespace quorvel::gtk {

namespace {

bool on_wayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

}  // namespace

void adopt_launcher_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if (token != nullptr && *token != '\0' && (startup_id == nullptr || *startup_id == '\0')) {
    g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  }
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

void name_windows_for_the_desktop(std::string_view app_id) {
  // GTK 3 takes a Wayland window's app_id from the program name when the
  // window is first shown; on X11 that name is WM_CLASS's instance part.
  if (on_wayland()) g_set_prgname(std::string(app_id).c_str());
}

bool window_positions_known() { return !on_wayland(); }

}  // namespace quorvel::gtk
