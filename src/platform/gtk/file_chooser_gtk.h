#pragma once
// A page's <input type=file>: the desktop's own file chooser instead of
// WebKit's dialog. Where the desktop runs the file-chooser portal, its dialog
// (KDE's on KDE, GNOME's on GNOME); else GTK's, through GtkFileChooserNative
// (which itself only turns to the portal inside a sandbox or with
// GTK_USE_PORTAL=1). Either way modal to the window, with a Dutch title and
// the page's accepted types as a filter (core/file_choice.h). The chosen
// files reach the page; a cancel reaches it as a cancel.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "core/file_choice.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class FileChooser {
 public:
  FileChooser(GtkWindow* window, WebKitWebView* view);
  ~FileChooser();
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

 private:
  // What the page asked for.
  struct Question {
    std::string title;
    bool multiple = false;
    std::vector<FileFilterSpec> filters;
    std::string selected;  // a file the input holds already, or empty
  };

  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                      gpointer self);
  void ask_portal(GDBusConnection* bus);
  void show_dialog();
  static void on_portal_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self);
  static void on_dialog_response(GtkNativeDialog*, gint response, gpointer self);
  // Hands the files (none: a cancel) to the page and ends the question.
  void answer(const std::vector<std::string>& paths);
  void stop_portal_request();

  GtkWindow* window_;
  std::vector<ScopedSignal> signals_;
  // The page's request being answered; one at a time.
  GRef<WebKitFileChooserRequest> request_;
  Question question_;
  // The portal's request, while its dialog is open.
  GRef<GDBusConnection> bus_;
  GRef<GCancellable> portal_call_;
  guint portal_response_ = 0;
  // GTK's dialog, while it is open.
  GRef<GtkFileChooserNative> dialog_;
  ScopedSignal dialog_response_;
};

}  // namespace quorvel::gtk
