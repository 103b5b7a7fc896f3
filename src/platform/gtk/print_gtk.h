#pragma once
// Printing the page in the view with GTK's print dialog. Only the shell
// prints: WebKit's own print request (window.print() in any frame) does not
// say which frame asked, so it is refused, and our pages print through the
// shell (the bridge script's window.print, the menu, desktop_print). One
// dialog at a time, never in a nested main loop: quitting works while it is
// open.

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include "core/result.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class PagePrinter {
 public:
  // Prints the page of `view` with dialogs modal to `parent`; both outlive it.
  PagePrinter(WebKitWebView* view, GtkWindow* parent);
  ~PagePrinter();
  PagePrinter(const PagePrinter&) = delete;
  PagePrinter& operator=(const PagePrinter&) = delete;

  // Opens the print dialog and returns at once. While a dialog is open a
  // further request is dropped.
  Result<void> print();

 private:
  static gboolean on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  void close_dialog();

  WebKitWebView* view_;
  GtkWindow* parent_;
  // The open dialog, a reference of ours to a toplevel that GTK holds;
  // destroyed when answered or with the printer.
  GRef<GtkWidget> dialog_;
  ScopedSignal response_;
  // The user's last choices, offered again next time.
  GRef<GtkPrintSettings> settings_;
  GRef<GtkPageSetup> page_setup_;
  GRef<WebKitPrintOperation> operation_;  // the last print sent
  ScopedSignal page_print_;
};

}  // namespace quorvel::gtk
