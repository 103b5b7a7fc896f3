/*
 * GIO and session-bus implementations of the notifier, the launcher badge and the external opener,
 * plus revealing a file in the file manager. GioNotifier builds each GNotification with the
 * application icon, checks the bus for a notification server, then sends it under a key. File
 * notices get increasing numbers mapped to paths; the app.show-file action looks a number up and
 * hands its path to show_file_in_file_manager. That function asks FileManager1 and falls back to
 * opening the folder. Errors reach the log by domain and code only.
 */
#include "platform/gtk/desktop_services_gtk.h"

#include <memory>
#include <string>

#include "core/build_config.h"
#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

namespace {

// GNotification reports nothing back when no notification server exists (it
// only logs a warning), so ask the bus first: a server that runs, or one the
// bus can start.
bool notification_service_available(GDBusConnection* bus) {
  // An owner of either name suffices. A failed call returns null and counts as no owner; each call
  // blocks for up to 2000 ms.
  for (const char* name : {"org.gtk.Notifications", "org.freedesktop.Notifications"}) {
    GVariantPtr owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr));
    gboolean has_owner = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  // If no server is running, a service the bus can start also counts.
  GVariantPtr activatable(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr));
  // If the list cannot be fetched, the answer is no.
  if (!activatable) return false;
  GVariantPtr names(g_variant_get_child_value(activatable.get(), 0));
  gsize count = 0;
  // The strings belong to the variant; only the array is ours.
  const GUniquePtr<const gchar*> list(g_variant_get_strv(names.get(), &count));
  bool found = false;
  // The loop stops at the first match.
  for (gsize i = 0; i < count && !found; ++i) {
    found = g_strcmp0(list.get()[i], "org.gtk.Notifications") == 0 ||
            g_strcmp0(list.get()[i], "org.freedesktop.Notifications") == 0;
  }
  return found;
}

// A GError for the log, without its message: messages of URI and file
// calls name the URI or path.
std::string error_kind(const GError* error) {
  // Example: a G_IO_ERROR of code 1 becomes "g-io-error-quark 1".
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
}

// Enough for every notice still on screen; older ones no longer show a file.
constexpr std::size_t kFileNoticesLimit = 256;

void open_folder_of(const std::string& file_path) {
  GCharPtr folder(g_path_get_dirname(file_path.c_str()));
  GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (!folder_uri) {
    diagnostics::debug("desktop", "the downloaded file's folder has no URI; nothing opened");
    return;
  }
  GErrorOut error;
  g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, error.out());
  if (error) {  // nothing more to try
    diagnostics::debug(
        "desktop", "the downloaded file's folder could not be opened: " + error_kind(error.get()));
  }
}

}  // namespace

void show_file_in_file_manager(GDBusConnection* bus, const std::string& file_path) {
  GCharPtr uri(g_filename_to_uri(file_path.c_str(), nullptr, nullptr));
  // Without a bus, or for a path that has no file URI, the folder is opened directly.
  if (bus == nullptr || !uri) {
    open_folder_of(file_path);
    return;
  }
  // The `^as` format needs a NULL-terminated array.
  const char* uris[] = {uri.get(), nullptr};
  // File managers are started by the bus on demand; the answer only tells
  // whether one took the request.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns a copy of the path, because it runs after the caller's reference may
        // be gone.
        const std::unique_ptr<std::string> path = CallbackBox<std::string>::take(data);
        GErrorOut error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Any failure falls back, including no service and the 10-second timeout.
        if (error) {
          diagnostics::debug("desktop", std::string("no file manager showed the file (") +
                                            error->message + "); opening its folder");
          open_folder_of(*path);
        }
      },
      CallbackBox<std::string>::make(file_path));
}

// show_file_action_ is declared before show_file_activated_, so the action exists when the signal
// is connected. Adding it to the application's action map is what routes "app.show-file" here.
GioNotifier::GioNotifier(GApplication* app)
    : app_(app),
      icon_(GRef<GIcon>::adopt(g_themed_icon_new(std::string(kBundleId).c_str()))),
      show_file_action_(
          GRef<GSimpleAction>::adopt(g_simple_action_new("show-file", G_VARIANT_TYPE_INT32))),
      show_file_activated_(show_file_action_.get(), "activate", &GioNotifier::on_show_file, this) {
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(show_file_action_.get()));
}

void GioNotifier::on_show_file(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* self = static_cast<GioNotifier*>(data);
  // The action can be activated from the bus with any parameter, so the type is checked again.
  if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_INT32)) return;
  auto it = self->file_notices_.find(g_variant_get_int32(parameter));
  // Unknown numbers, and numbers evicted past the limit, do nothing.
  if (it == self->file_notices_.end()) return;
  // A null bus is handled by the folder fallback.
  show_file_in_file_manager(g_application_get_dbus_connection(self->app_), it->second);
}

GRef<GNotification> GioNotifier::make_notification(const std::string& title,
                                                   const std::optional<std::string>& body) const {
  auto notification = GRef<GNotification>::adopt(g_notification_new(title.c_str()));
  if (body) g_notification_set_body(notification.get(), body->c_str());
  // Daemons show this icon; the desktop-entry hint alone leaves many without one.
  g_notification_set_icon(notification.get(), icon_.get());
  return notification;
}

// The availability check comes first because GNotification reports no failure itself.
Result<void> GioNotifier::send(const std::string& key, GNotification* notification) {
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) return make_error("no notification service (no session bus)");
  if (!notification_service_available(bus)) return make_error("no notification service");
  g_application_send_notification(app_, key.c_str(), notification);
  return {};
}

Result<void> GioNotifier::show(std::optional<std::int32_t> id, const std::string& title,
                               const std::optional<std::string>& body) {
  auto notification = make_notification(title, body);
  std::string key;
  // With an id, the key depends only on that id, so showing the same id again replaces the earlier
  // notification.
  if (id) {
    g_notification_set_default_action_and_target_value(notification.get(), "app.notification-tap",
                                                       g_variant_new_int32(*id));
    key = "notification-" + std::to_string(*id);
  } else {
    // Without an id, each notice gets a fresh key (notice-1, notice-2, …), so none replaces
    // another.
    key = "notice-" + std::to_string(++anonymous_counter_);
  }
  return send(key, notification.get());
}

Result<void> GioNotifier::show_file_notice(const std::string& title, const std::string& body,
                                           const std::string& file_path) {
  auto notification = make_notification(title, body);
  // The counter is pre-incremented, so the first notice is number 1.
  const std::int32_t number = ++file_notice_counter_;
  // Numbers only grow, so begin() holds the oldest notice; at 256 entries it makes room for the
  // new one.
  if (file_notices_.size() >= kFileNoticesLimit) file_notices_.erase(file_notices_.begin());
  file_notices_.insert_or_assign(number, file_path);
  g_notification_set_default_action_and_target_value(notification.get(), "app.show-file",
                                                     g_variant_new_int32(number));
  return send("file-notice-" + std::to_string(number), notification.get());
}

// This broadcasts the LauncherEntry Update signal (no destination) for the desktop file's
// application URI. A count of 0 sends count-visible false, which hides the badge. Only a failure
// to emit is reported; whether any dock listens is unknown.
Result<void> UnityLauncherBadge::set_count(std::uint32_t count) {
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) return make_error("no launcher service (no session bus)");
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  const std::string app_uri = "application://" + std::string(kDesktopFileName);
  GErrorOut error;
  g_dbus_connection_emit_signal(
      bus, nullptr, "/nl/quorvel/desktop/launcher", "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", app_uri.c_str(), &properties), error.out());
  if (error) return make_error(error->message);
  return {};
}

// Failures return nothing to the caller; they are only logged.
void GioExternalOpener::open(const std::string& url) {
  GErrorOut error;
  g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out());
  if (error) {  // the user sees nothing happen; the log says why
    diagnostics::debug("desktop", "the system opened nothing for a handed-out address: " +
                                      error_kind(error.get()));
  }
}

}  // namespace quorvel::gtk
