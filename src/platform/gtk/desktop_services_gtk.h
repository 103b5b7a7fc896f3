#pragma once
// GIO implementations of the small desktop facilities: notifications,
// the launcher badge and handing URLs to the system.

#include <gio/gio.h>

#include "core/ports/external_opener.h"
#include "core/ports/launcher_badge.h"
#include "core/ports/notifier.h"

namespace quorvel::gtk {

// GNotification through the application. A notification with an id gets the
// default action app.notification-tap with that id, so clicks come back.
class GioNotifier final : public platform::Notifier {
 public:
  explicit GioNotifier(GApplication* app) : app_(app) {}
  Result<void> show(std::optional<std::int32_t> id, const std::string& title,
                    const std::optional<std::string>& body) override;

 private:
  GApplication* app_;  // outlives us
  unsigned anonymous_counter_ = 0;
};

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
