#include "platform/gtk/desktop_services_gtk.h"

#include <string>

#include "core/build_config.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

Result<void> GioNotifier::show(std::optional<std::int32_t> id, const std::string& title,
                               const std::optional<std::string>& body) {
  if (g_application_get_dbus_connection(app_) == nullptr) {
    return make_error("no notification service (no session bus)");
  }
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
  g_dbus_connection_emit_signal(bus, nullptr, "/nl/quorvel/desktop/launcher",
                                "com.canonical.Unity.LauncherEntry", "Update",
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
