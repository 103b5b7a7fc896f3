/*
 * Calls `ActivateAction("quit")` synchronously on GApplication's org.freedesktop.Application
 * interface. The call goes to the bus name kBundleId, at an object path built by turning its dots
 * into slashes, so "a.b.c" becomes "/a/b/c".
 */
#include "platform/gtk/running_instance_gtk.h"

#include <string>

#include "core/build_config.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

Result<void> ask_running_instance_to_quit() {
  GErrorOut error;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // With no session bus, the error message comes from GError, or is the fixed Dutch text when
  // there is none.
  if (!bus) return make_error(error.message_or("geen sessiebus"));
  const std::string name(kBundleId);
  std::string object_path = "/" + name;
  for (char& c : object_path) {
    if (c == '.') c = '/';
  }
  // NO_AUTO_START keeps the bus from launching the program; the answer is awaited for up to 30000
  // ms.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), name.c_str(), object_path.c_str(), "org.freedesktop.Application", "ActivateAction",
      g_variant_new("(sava{sv})", "quit", nullptr, nullptr), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, error.out()));
  // These two errors mean nobody owns the bus name.
  if (error && (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
    return {};  // not running
  }
  if (error) return make_error(error->message);
  return {};
}

}  // namespace quorvel::gtk
