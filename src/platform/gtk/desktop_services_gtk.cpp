#include "platform/gtk/desktop_services_gtk.h"

#include <string>

#include "core/build_config.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

namespace {

// GNotification reports nothing back when no notification server exists (it
// only logs a warning), so ask the bus first: a server that runs, or one the
// bus can start.
bool notification_service_available(GDBusConnection* bus) {
  for (const char* name : {"org.gtk.Notifications", "org.freedesktop.Notifications"}) {
    GVariantPtr owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr));
    gboolean has_owner = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  GVariantPtr activatable(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr));
  if (!activatable) return false;
  GVariantPtr names(g_variant_get_child_value(activatable.get(), 0));
  gsize count = 0;
  // The strings belong to the variant; only the array is ours.
  const GOwned<const gchar*, g_free> list(g_variant_get_strv(names.get(), &count));
  bool found = false;
  for (gsize i = 0; i < count && !found; ++i) {
    found = g_strcmp0(list.get()[i], "org.gtk.Notifications") == 0 ||
            g_strcmp0(list.get()[i], "org.freedesktop.Notifications") == 0;
  }
  return found;
}

}  // namespace

Result<void> GioNotifier::show(std::optional<std::int32_t> id, const std::string& title,
                               const std::optional<std::string>& body) {
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) return make_error("no notification service (no session bus)");
  if (!notification_service_available(bus)) return make_error("no notification service");
  auto notification = GRef<GNotification>::adopt(g_notification_new(title.c_str()));
  if (body) g_notification_set_body(notification.get(), body->c_str());
  std::string key;
  if (id) {
    g_notification_set_default_action_and_target_value(notification.get(), "app.notification-tap",
                                                       g_variant_new_int32(*id));
    key = "notification-" + std::to_string(*id);
  } else {
    key = "notice-" + std::to_string(++anonymous_counter_);
  }
  g_application_send_notification(app_, key.c_str(), notification.get());
  return {};
}

Result<void> UnityLauncherBadge::set_count(std::uint32_t count) {
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) return make_error("no launcher service (no session bus)");
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  const std::string app_uri = "application://" + std::string(kDesktopFileName);
  GError* raw_error = nullptr;
  g_dbus_connection_emit_signal(
      bus, nullptr, "/nl/quorvel/desktop/launcher", "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return make_error(error->message);
  return {};
}

void GioExternalOpener::open(const std::string& url) {
  GError* raw_error = nullptr;
  g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
  GErrorPtr error(raw_error);  // failures are ignored
}

}  // namespace quorvel::gtk
