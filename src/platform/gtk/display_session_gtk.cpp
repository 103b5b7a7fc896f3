#include "platform/gtk/display_session_gtk.h"

#include <gdk/gdkwayland.h>

#include <string>

namespace quorvel::gtk {

namespace {

std::string& adopted_token() {
  static std::string token;
  return token;
}

// GTK 3 sends only a DESKTOP_STARTUP_ID it read at start; GLib of this age
// knows no XDG_ACTIVATION_TOKEN.
struct LaunchedApplication {
  GtkApplication parent;
};
struct LaunchedApplicationClass {
  GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(LaunchedApplication, launched_application, GTK_TYPE_APPLICATION)

void launched_application_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(launched_application_parent_class)->add_platform_data(app, builder);
  if (!adopted_token().empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(adopted_token().c_str()));
  }
}

void launched_application_class_init(LaunchedApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = launched_application_add_platform_data;
}

void launched_application_init(LaunchedApplication*) {}

bool on_wayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

}  // namespace

void adopt_launcher_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr) &&
      (startup_id == nullptr || *startup_id == '\0')) {
    adopted_token() = token;
  }
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

GtkApplication* new_application(const char* application_id, GApplicationFlags flags) {
  return GTK_APPLICATION(g_object_new(launched_application_get_type(), "application-id",
                                      application_id, "flags", flags, nullptr));
}

void name_windows_for_the_desktop(std::string_view app_id) {
  // GTK 3 takes a Wayland window's app_id from the program name when the
  // window is first shown; on X11 that name is WM_CLASS's instance part.
  if (on_wayland()) g_set_prgname(std::string(app_id).c_str());
}

bool window_positions_known() { return !on_wayland(); }

}  // namespace quorvel::gtk
