/*
 * Joins the program to the desktop session through GtkApplication and holds a logout inhibition
 * while work runs. A cookie is taken only when `work_.started()` returns true and released only
 * when `work_.ended()` does.
 */
#include "platform/gtk/session_gtk.h"

#include <string>

#include "core/diagnostics.h"

namespace quorvel::gtk {

void take_part_in_session(GtkApplication* app) {
  g_object_set(app, "register-session", TRUE, nullptr);
}

SessionInhibitor::~SessionInhibitor() {
  // A cookie still held at destruction is released.
  if (cookie_ != 0) gtk_application_uninhibit(app_, cookie_);
}

void SessionInhibitor::work_started() {
  if (!work_.started()) return;
  cookie_ = gtk_application_inhibit(app_, window_, GTK_APPLICATION_INHIBIT_LOGOUT,
                                    std::string(kSessionWaitReason).c_str());
  // A zero cookie means the inhibit was refused, so `work_ended` finds nothing to release.
  if (cookie_ == 0) diagnostics::debug("session", "the session cannot be asked to wait");
}

void SessionInhibitor::work_ended() {
  if (!work_.ended() || cookie_ == 0) return;
  gtk_application_uninhibit(app_, cookie_);
  cookie_ = 0;
}

}  // namespace quorvel::gtk
