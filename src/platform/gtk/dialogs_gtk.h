#pragma once
#include <gtk/gtk.h>

#include "core/ports/dialogs.h"

namespace quorvel::gtk {

// GtkMessageDialog on the main thread. Calls may come from any thread and
// return at once; the dialog is built and shown from the default main
// context, informational, and never runs a nested loop. The answer to ask()
// arrives on the main thread, from the dialog's response (or its end).
class GtkDialogs final : public platform::Dialogs {
 public:
  // `app`, when given, supplies the active window as the dialog's parent.
  explicit GtkDialogs(GtkApplication* app = nullptr);

  void inform(const std::string& title, const std::string& message) override;
  void ask(const std::string& title, const std::string& message, const std::string& confirm_label,
           const std::string& cancel_label, std::function<void(bool)> answer) override;

 private:
  GtkApplication* app_;
};

}  // namespace quorvel::gtk
