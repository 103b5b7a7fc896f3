#pragma once
// The page's script dialogs (alert, confirm, prompt, the beforeunload
// question) as the shell's own: Dutch buttons, titled "Quorvel", modal to
// the window and answered without blocking the main loop. A frame of another
// site never shows one: it gets the answer a closed dialog gives. Which
// frame asks is told by the dialog watch (resources/dialog_watch.js) in
// every frame's isolated world, in order with the dialog itself.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "core/quit_sequence.h"
#include "core/result.h"
#include "core/script_dialogs.h"
#include "core/url/url.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class ScriptDialogs {
 public:
  // Takes over the script dialogs of `view`, whose scripts come from
  // `manager`; the dialogs are modal to `parent`. Lives as long as the view.
  static Result<std::unique_ptr<ScriptDialogs>> attach(WebKitWebView* view,
                                                       WebKitUserContentManager* manager,
                                                       GtkWindow* parent,
                                                       const url::Url& service_url);
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  // The program's quit: while it asks the page, the beforeunload question
  // offers to quit and reports its answer there; once the page is being let
  // go, dialogs are answered without being shown. nullptr: no quit.
  void set_quit(QuitSequence* quit) { quit_ = quit; }
  // Closes every open dialog with the answer a closed one gives.
  void close_all();

 private:
  struct Open;

  ScriptDialogs(WebKitWebView* view, WebKitUserContentManager* manager, GtkWindow* parent,
                url::Url service_url);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_watch_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_page_input(GtkWidget*, GdkEvent*, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);

  void show(WebKitScriptDialog* dialog, ScriptDialogKind kind, bool offer_stop);
  void answer(Open& open, gint response);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  GtkWindow* parent_;
  url::Url service_url_;
  QuitSequence* quit_ = nullptr;
  DialogAttribution attribution_;
  DialogRun run_;
  std::vector<std::unique_ptr<Open>> open_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
