#pragma once
// GIO implementations of the small desktop facilities: notifications,
// the launcher badge and handing URLs to the system.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/ports/external_opener.h"
#include "core/ports/launcher_badge.h"
#include "core/ports/notifier.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

// GNotification through the application, with the application's icon. A
// notification with an id gets the default action app.notification-tap with
// that id, so clicks come back. A file notice gets app.show-file with a
// number of its own: the action shows only files this notifier announced,
// whoever activates it over the bus.
class GioNotifier final : public platform::Notifier {
 public:
  explicit GioNotifier(GApplication* app);
  Result<void> show(std::optional<std::int32_t> id, const std::string& title,
                    const std::optional<std::string>& body) override;
  Result<void> show_file_notice(const std::string& title, const std::string& body,
                                const std::string& file_path) override;

 private:
  static void on_show_file(GSimpleAction*, GVariant* parameter, gpointer self);
  Result<void> send(const std::string& key, GNotification* notification);
  GRef<GNotification> make_notification(const std::string& title,
                                        const std::optional<std::string>& body) const;

  GApplication* app_;  // outlives us
  GRef<GIcon> icon_;
  GRef<GSimpleAction> show_file_action_;
  ScopedSignal show_file_activated_;
  unsigned anonymous_counter_ = 0;
  std::int32_t file_notice_counter_ = 0;
  std::map<std::int32_t, std::string> file_notices_;  // number -> file path
};

// Shows a file in the user's file manager (org.freedesktop.FileManager1
// ShowItems); where no file manager answers, the file's folder is opened.
void show_file_in_file_manager(GDBusConnection* bus, const std::string& file_path);

// The Unity LauncherEntry protocol on the session bus, which docks and
// launchers use for a count on the application's icon.
class UnityLauncherBadge final : public platform::LauncherBadge {
 public:
  explicit UnityLauncherBadge(GApplication* app) : app_(app) {}
  Result<void> set_count(std::uint32_t count) override;

 private:
  GApplication* app_;
};

// g_app_info_launch_default_for_uri: no shell, no command line.
class GioExternalOpener final : public platform::ExternalOpener {
 public:
  void open(const std::string& url) override;
};

}  // namespace quorvel::gtk
