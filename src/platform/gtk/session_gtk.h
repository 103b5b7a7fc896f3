#pragma once
// The program in the desktop session: GtkApplication registers it with the
// session manager (set before the application is registered), and while work
// runs that should not be cut off (downloads, an update's installation) the
// session is asked to wait before logging out, with a Dutch reason.

#include <gtk/gtk.h>

#include "core/session_work.h"

namespace quorvel::gtk {

// Asks GtkApplication to take part in the desktop session. Before
// g_application_register.
void take_part_in_session(GtkApplication* app);

class SessionInhibitor {
 public:
  explicit SessionInhibitor(GtkApplication* app) : app_(app) {}
  ~SessionInhibitor();
  SessionInhibitor(const SessionInhibitor&) = delete;
  SessionInhibitor& operator=(const SessionInhibitor&) = delete;

  // The window the session shows as the one that waits, once it exists.
  void set_window(GtkWindow* window) { window_ = window; }
  // On the main thread: a piece of work began or ended.
  void work_started();
  void work_ended();

 private:
  GtkApplication* app_;
  GtkWindow* window_ = nullptr;
  SessionWork work_;
  guint cookie_ = 0;
};

}  // namespace quorvel::gtk
