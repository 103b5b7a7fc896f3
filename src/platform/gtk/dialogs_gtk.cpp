#include "platform/gtk/dialogs_gtk.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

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

void deliver_answer(std::function<void(bool)> answer, bool confirmed) {
  if (!answer) return;
  try {
    std::thread([answer = std::move(answer), confirmed] { answer(confirmed); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the answer is dropped: running it here could block the
    // main thread (a restart waits for it).
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<std::function<void(bool)>*>(data);
  // Only the confirming button says yes; Escape, the close button and any
  // other way out count as no.
  deliver_answer(std::move(*answer), response == GTK_RESPONSE_ACCEPT);
  *answer = nullptr;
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
    // The callback box lives as long as the signal connection.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response),
        new std::function<void(bool)>(std::move(r.answer)),
        [](gpointer data, GClosure*) {
          auto* answer = static_cast<std::function<void(bool)>*>(data);
          // A dialog destroyed without a response (the shell quitting) still answers no.
          deliver_answer(std::move(*answer), false);
          delete answer;
        },
        GConnectFlags(0));
  } else {
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

void post(Request request) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        present(*static_cast<Request*>(data));
        return G_SOURCE_REMOVE;
      },
      new Request(std::move(request)), [](gpointer data) { delete static_cast<Request*>(data); });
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
