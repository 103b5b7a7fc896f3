#include "platform/gtk/background_portal_gtk.h"

#include <cstdio>
#include <string>

#include "core/autostart.h"
#include "core/build_config.h"
#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

void BackgroundPortal::request(GDBusConnection* bus) {
  if (requested_ || bus == nullptr) return;
  // The portal would delete or overwrite an autostart entry the user made.
  if (!may_request_background(autostart_entry_path(g_get_user_config_dir(), kBundleId))) return;
  requested_ = true;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token",
                        g_variant_new_string("quorvel_background"));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kBackgroundReason));
  // Started by the user, never at log-in (there is no entry of the user's to lose).
  g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(FALSE));
  // The portal answers later with a Response signal on the request object;
  // either way the process keeps running, so only the call's failure counts.
  g_dbus_connection_call(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Background", "RequestBackground",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GErrorOut error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // No portal (a desktop without one) is normal; anything else is worth a line.
        if (!error) return;
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
          diagnostics::debug("background", "no background portal on this desktop");
        } else {
          std::fprintf(stderr, "quorvel: achtergrondportaal: %s\n", error->message);
        }
      },
      nullptr);
}

}  // namespace quorvel::gtk
