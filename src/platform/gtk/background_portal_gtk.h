#pragma once
// Running on without a window, made visible: the desktop portal's Background
// interface lists the application among the apps that run in the background
// (GNOME shows them in its system menu, where they can be stopped).

#include <gio/gio.h>

#include <string>

namespace quorvel::gtk {

// The reason the portal shows beside the application.
inline constexpr const char* kBackgroundReason =
    "Quorvel blijft actief voor meldingen en koppelingen nadat het venster is gesloten.";

class BackgroundPortal {
 public:
  // Asks once per run (later calls do nothing): the portal remembers the
  // answer for the application. Without a portal on the bus nothing happens;
  // while the user has an autostart entry of ours nothing is asked, as the
  // portal would take the request as our word on autostart (core/autostart.h).
  void request(GDBusConnection* bus);

 private:
  bool requested_ = false;
};

}  // namespace quorvel::gtk
