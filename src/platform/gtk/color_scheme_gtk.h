#pragma once
// The desktop's dark or light preference, followed for the whole program: the
// settings portal's `color-scheme` (read at start, then live from its
// SettingChanged signal) sets GTK's dark-theme preference, which the window,
// its menus and dialogs follow, and WebKit hands on to the page as
// `prefers-color-scheme`. A theme the user named in GTK_THEME is left alone
// (core/color_scheme.h). Without a portal nothing changes.

#include <gio/gio.h>

#include "core/color_scheme.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class DesktopColorScheme {
 public:
  // Starts following on `bus` (may be null: no session bus). Call after
  // GTK is initialised.
  explicit DesktopColorScheme(GDBusConnection* bus);
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  void read(const char* method);
  void apply(ColorScheme scheme);
  static void on_setting_changed(GDBusConnection*, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters,
                                 gpointer self);

  GRef<GDBusConnection> bus_;
  GRef<GCancellable> cancellable_;
  guint subscription_ = 0;
  bool gtk_default_dark_ = false;     // the preference GTK had before we set it
  bool changed_since_start_ = false;  // a SettingChanged came before the first read's answer
};

}  // namespace quorvel::gtk
