#include "platform/gtk/dialogs_gtk.h"

#include <utility>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {
namespace {

struct Request {
  GtkApplication* app = nullptr;
  std::string title;
  std::string message;
  std::string confirm_label;  // empty: a plain OK message
  std::string cancel_label;
  std::function<void(bool)> answer;
};

// A question's answer, given exactly once on the main thread: by the response,
// else "no" when the dialog goes away without one (the shell quitting).
class PendingAnswer {
 public:
  explicit PendingAnswer(std::function<void(bool)> answer) : answer_(std::move(answer)) {}
  PendingAnswer(PendingAnswer&& other) noexcept : answer_(std::exchange(other.answer_, nullptr)) {}
  PendingAnswer& operator=(PendingAnswer&&) = delete;
  ~PendingAnswer() { give(false); }

  void give(bool confirmed) {
    if (auto answer = std::exchange(answer_, nullptr)) answer(confirmed);
  }

 private:
  std::function<void(bool)> answer_;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Only the confirming button says yes; Escape, the close button and any
  // other way out count as no.
  CallbackBox<PendingAnswer>::get(data).give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void present(Request& r) {
  GtkWindow* parent = r.app ? gtk_application_get_active_window(r.app) : nullptr;
  if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent))) parent = nullptr;
  const bool question = !r.confirm_label.empty();
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                             question ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", r.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", r.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
  if (question) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The answer lives as long as the signal connection, that is the dialog.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                          CallbackBox<PendingAnswer>::make(PendingAnswer(std::move(r.answer))),
                          CallbackBox<PendingAnswer>::destroy_closure, GConnectFlags(0));
  } else {
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

void post(Request request) {
  invoke_on_default_context([request = std::move(request)]() mutable { present(request); });
}

}  // namespace

GtkDialogs::GtkDialogs(GtkApplication* app) : app_(app) {}

void GtkDialogs::inform(const std::string& title, const std::string& message) {
  post(Request{app_, title, message, {}, {}, {}});
}

void GtkDialogs::ask(const std::string& title, const std::string& message,
                     const std::string& confirm_label, const std::string& cancel_label,
                     std::function<void(bool)> answer) {
  post(Request{app_, title, message, confirm_label, cancel_label, std::move(answer)});
}

}  // namespace quorvel::gtk
