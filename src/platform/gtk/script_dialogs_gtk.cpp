/*
 * Replaces WebKit's script dialogs with GTK message dialogs, after deciding who asked and whether
 * to show anything. The dialog watch script posts JSON messages that feed DialogAttribution, so
 * `on_script_dialog` can tell whether the asking frame is the service's. DialogRun, told of
 * committed loads and page input, decides whether a dialog is admitted and whether it offers to
 * stop the page. Each shown dialog is an Open record in `open_` that keeps a ref on the WebKit
 * request. Its response handler answers the request, destroys the widget and closes the request. A
 * QuitSequence, when set, changes the beforeunload question and receives its answer.
 */
#include "platform/gtk/script_dialogs_gtk.h"

#include <nlohmann/json.hpp>
#include <string>

#include "core/diagnostics.h"
#include "core/embedded.h"
#include "core/text.h"
#include "platform/gtk/page_bridge_gtk.h"

namespace quorvel::gtk {

namespace {

// The same name is registered, used in the signal detail and unregistered, so all three must
// agree.
constexpr const char* kWatchHandler = "quorvelDialogs";

enum Response : gint {
  kRespondOk = GTK_RESPONSE_OK,
  kRespondCancel = GTK_RESPONSE_CANCEL,
  // A positive id, apart from GTK's built-in responses, which are negative.
  kRespondStopPage = 1,
};

ScriptDialogKind kind_of(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return ScriptDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return ScriptDialogKind::before_unload;
  }
  // Any type value not listed above is handled as an alert.
  return ScriptDialogKind::alert;
}

// What a dialog closed without an answer gives the page: confirm false,
// prompt null, and the beforeunload question keeps the page.
void answer_as_closed(WebKitScriptDialog* dialog, ScriptDialogKind kind) {
  // Alerts need no answer, and a prompt is left with no text set.
  if (kind == ScriptDialogKind::confirm || kind == ScriptDialogKind::before_unload) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
}

}  // namespace

// One dialog on screen and the WebKit dialog it answers.
struct ScriptDialogs::Open {
  GOwned<WebKitScriptDialog, webkit_script_dialog_unref> request;
  ScriptDialogKind kind;
  GtkWidget* widget;           // owned by GTK until destroyed here
  GtkWidget* entry = nullptr;  // a prompt's text field
  bool asks_to_quit = false;   // the beforeunload question of the program's quit
  ScopedSignal response;
};

Result<std::unique_ptr<ScriptDialogs>> ScriptDialogs::attach(WebKitWebView* view,
                                                             WebKitUserContentManager* manager,
                                                             GtkWindow* parent,
                                                             const url::Url& service_url) {
  // On failure, nothing is built or injected.
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, kWatchHandler,
                                                                            kBridgeWorld)) {
    return make_error("the dialog watch could not be registered");
  }
  // Plain `new`, because the constructor is private and `make_unique` could not call it.
  std::unique_ptr<ScriptDialogs> self(new ScriptDialogs(view, manager, parent, service_url));
  // The watch goes into the bridge world; the dialog calls script goes into the page's own world
  // (nullptr).
  add_page_script(manager, embedded::dialog_watch(), kBridgeWorld,
                  WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  add_page_script(manager, embedded::dialog_calls(), nullptr,
                  WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  ScriptDialogs* raw = self.get();
  const std::string signal = std::string("script-message-received::") + kWatchHandler;
  // Handlers get the raw pointer; the destructor clears `signals_` before anything else is torn
  // down.
  self->signals_.emplace_back(manager, signal.c_str(), &ScriptDialogs::on_watch_message, raw);
  self->signals_.emplace_back(view, "script-dialog", &ScriptDialogs::on_script_dialog, raw);
  self->signals_.emplace_back(view, "load-changed", &ScriptDialogs::on_load_changed, raw);
  self->signals_.emplace_back(view, "button-press-event", &ScriptDialogs::on_page_input, raw);
  self->signals_.emplace_back(view, "key-press-event", &ScriptDialogs::on_page_input, raw);
  return self;
}

ScriptDialogs::ScriptDialogs(WebKitWebView* view, WebKitUserContentManager* manager,
                             GtkWindow* parent, url::Url service_url)
    : view_(view), manager_(manager), parent_(parent), service_url_(std::move(service_url)) {}

ScriptDialogs::~ScriptDialogs() {
  // Handlers stop first, then open dialogs are answered, then the message handler is removed.
  signals_.clear();
  close_all();
  webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kWatchHandler,
                                                                         kBridgeWorld);
}

void ScriptDialogs::on_watch_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                     gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A message that is not a string is ignored.
  if (value == nullptr || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  // Parsing with exceptions off turns bad JSON into a discarded value, which fails the object
  // check below.
  const auto message = nlohmann::json::parse(text.get(), nullptr, false);
  if (!message.is_object()) return;
  // A missing field, or one that is not a string, gives "".
  const auto field = [&message](const char* name) {
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = field("kind");
  // For example, `{"kind":"call"}` with the service's origin and href gives
  // `call_announced(true)`. Unknown kinds change nothing.
  const bool ours = dialog_frame_is_ours(self->service_url_, field("origin"), field("href"));
  if (kind == "call") {
    self->attribution_.call_announced(ours);
  } else if (kind == "return") {
    self->attribution_.call_returned();
  } else if (kind == "beforeunload") {
    self->attribution_.before_unload_dispatched(ours);
  }
}

void ScriptDialogs::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only a committed load counts as a navigation for DialogRun.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<ScriptDialogs*>(data)->run_.navigated();
}

gboolean ScriptDialogs::on_page_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ScriptDialogs*>(data)->run_.page_input();
  // FALSE lets the click or key still reach the page.
  return FALSE;
}

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  const ScriptDialogKind kind = kind_of(dialog);
  const bool ours = self->attribution_.dialog_is_ours(kind);
  // Checked before attribution is used: while the page is being let go, beforeunload is confirmed
  // so the page can leave. Returning TRUE keeps WebKit from showing its own dialog.
  if (self->quit_ != nullptr && self->quit_->leaving()) {
    // The page is being let go: nobody is asked any more.
    if (kind == ScriptDialogKind::before_unload) {
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    } else {
      answer_as_closed(dialog, kind);
    }
    return TRUE;
  }
  // A frame of another site gets the closed answer and nothing is shown.
  if (!ours) {
    answer_as_closed(dialog, kind);
    return TRUE;
  }
  // The service's beforeunload question bypasses DialogRun and never offers to stop the page.
  if (kind == ScriptDialogKind::before_unload) {
    self->show(dialog, kind, false);
    return TRUE;
  }
  // While the program quits, the page's own messages wait no longer.
  const DialogRun::Admission admission = self->quit_ != nullptr && self->quit_->quitting()
                                             ? DialogRun::Admission{}
                                             : self->run_.next();
  // A dialog that is not admitted is answered as closed without being shown.
  if (!admission.show) {
    diagnostics::debug("dialogs", "a dialog of a page that was stopped or is quitting");
    answer_as_closed(dialog, kind);
    return TRUE;
  }
  self->show(dialog, kind, admission.offer_stop);
  return TRUE;
}

void ScriptDialogs::show(WebKitScriptDialog* dialog, ScriptDialogKind kind, bool offer_stop) {
  auto open = std::make_unique<Open>();
  // An own ref keeps the request alive after the signal handler returns, until the Open is
  // destroyed.
  open->request.reset(webkit_script_dialog_ref(dialog));
  open->kind = kind;
  const bool question = kind == ScriptDialogKind::before_unload;
  // Only a beforeunload question asked during a quit offers to quit.
  open->asks_to_quit = question && quit_ != nullptr && quit_->quitting();
  // The page's text is cleaned and cut to kDialogMessageLimit; the beforeunload question ignores
  // it and uses fixed text.
  const std::string message =
      question ? std::string(kUnsavedWorkQuestion)
               : clean_display_text(webkit_script_dialog_get_message(dialog), kDialogMessageLimit);

  // "%s" keeps page text from being read as a format string.
  GtkWidget* widget = gtk_message_dialog_new(
      parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message.c_str());
  open->widget = widget;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, std::string(kDialogTitle).c_str());
  // The application's shortcuts (Ctrl+Q) work while the dialog has the focus.
  gtk_window_set_application(window, gtk_window_get_application(parent_));
  GtkDialog* gtk_dialog = GTK_DIALOG(widget);
  // Buttons are added in this order: Stop page, then Cancel, then the confirming button.
  if (offer_stop) {
    gtk_dialog_add_button(gtk_dialog, std::string(kDialogStopPage).c_str(), kRespondStopPage);
  }
  // An alert gets only the confirming button.
  if (kind != ScriptDialogKind::alert) {
    gtk_dialog_add_button(gtk_dialog, std::string(kDialogCancel).c_str(), kRespondCancel);
  }
  const std::string confirm = !question
                                  ? std::string(kDialogOk)
                                  : std::string(open->asks_to_quit ? kLeaveAndQuit : kLeavePage);
  gtk_dialog_add_button(gtk_dialog, confirm.c_str(), kRespondOk);
  // A question about unsaved work keeps the page unless the user says otherwise.
  gtk_dialog_set_default_response(gtk_dialog, question ? kRespondCancel : kRespondOk);
  if (kind == ScriptDialogKind::prompt) {
    open->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), text != nullptr ? text : "");
    // Enter in the prompt's field fires the default response, which is OK for a prompt.
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
        open->entry);
    gtk_widget_show(open->entry);
  }
  // Connected once the dialog is fully built; the handler finds the Open by its widget.
  open->response = ScopedSignal(widget, "response", &ScriptDialogs::on_response, this);
  // The quit sequence learns that the question is shown before any answer can come.
  if (open->asks_to_quit) quit_->question_shown();
  if (question) {
    gtk_widget_show(GTK_WIDGET(parent_));  // "Stop Quorvel" may come while the window is hidden
    gtk_window_present(parent_);
  }
  open_.push_back(std::move(open));
  // Pushed before presenting, so any response finds its Open.
  gtk_window_present(window);
}

void ScriptDialogs::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  // A response from a widget not in `open_` is ignored.
  for (auto& open : self->open_) {
    if (open->widget == GTK_WIDGET(dialog)) {
      self->answer(*open, response);
      return;
    }
  }
}

void ScriptDialogs::answer(Open& open, gint response) {
  // Taken out first: answering may start the next dialog of the page.
  std::unique_ptr<Open> taken;
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == &open) {
      taken = std::move(*it);
      open_.erase(it);
      break;
    }
  }
  // An Open already answered is not found again, and nothing more happens.
  if (!taken) return;
  WebKitScriptDialog* request = taken->request.get();
  const bool ok = response == kRespondOk;
  // Stop page is also not OK, so the request below is answered as closed as well.
  if (response == kRespondStopPage) run_.stop_page();
  // OK on an alert sets nothing; it only closes.
  if (ok && taken->kind != ScriptDialogKind::alert) {
    webkit_script_dialog_confirm_set_confirmed(request, TRUE);
    if (taken->entry != nullptr) {
      webkit_script_dialog_prompt_set_text(request, gtk_entry_get_text(GTK_ENTRY(taken->entry)));
    }
  } else if (!ok) {
    answer_as_closed(request, taken->kind);
  }
  // The widget is destroyed before WebKit is told the dialog is closed; the quit sequence hears
  // the answer last.
  gtk_widget_destroy(taken->widget);
  webkit_script_dialog_close(request);
  if (taken->asks_to_quit && quit_ != nullptr) quit_->question_answered(ok);
}

// Each `answer` removes the front record, so the loop ends. DELETE_EVENT is not OK, so each dialog
// gets the closed answer, and a quit question reports false.
void ScriptDialogs::close_all() {
  while (!open_.empty()) answer(*open_.front(), GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace quorvel::gtk
