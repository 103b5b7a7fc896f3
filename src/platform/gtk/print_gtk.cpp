#include "platform/gtk/print_gtk.h"

#include <utility>

#include "core/diagnostics.h"

namespace quorvel::gtk {

namespace {

constexpr const char* kDialogTitle = "Afdrukken";

}  // namespace

PagePrinter::PagePrinter(WebKitWebView* view, GtkWindow* parent)
    : view_(view), parent_(parent), page_print_(view, "print", &PagePrinter::on_page_print, this) {}

PagePrinter::~PagePrinter() { close_dialog(); }

void PagePrinter::close_dialog() {
  response_ = ScopedSignal();
  if (!dialog_) return;
  gtk_widget_destroy(dialog_.get());  // GTK lets go of the toplevel; our reference follows
  dialog_ = nullptr;
}

gboolean PagePrinter::on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  // window.print() of a frame (a page of ours has the shell's own): handled,
  // so nothing is printed and no dialog opens.
  diagnostics::debug("print", "a frame's print request refused");
  return TRUE;
}

Result<void> PagePrinter::print() {
  if (dialog_) {
    diagnostics::debug("print", "print request dropped: the dialog is open");
    return {};
  }
  dialog_ = GRef<GtkWidget>::retain(gtk_print_unix_dialog_new(kDialogTitle, parent_));
  GtkWidget* dialog = dialog_.get();
  GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // WebKit lays the pages out itself and leaves these to the print system.
  gtk_print_unix_dialog_set_manual_capabilities(
      print_dialog,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
          GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  if (settings_) gtk_print_unix_dialog_set_settings(print_dialog, settings_.get());
  if (page_setup_) gtk_print_unix_dialog_set_page_setup(print_dialog, page_setup_.get());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The application's shortcuts (Ctrl+Q) work in the dialog as in the window.
  gtk_window_set_application(GTK_WINDOW(dialog), gtk_window_get_application(parent_));
  // Answered by a signal, not gtk_dialog_run(): a nested main loop would hold
  // up quitting until the dialog closed.
  response_ = ScopedSignal(dialog, "response", &PagePrinter::on_response, this);
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

void PagePrinter::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<PagePrinter*>(data);
  if (response == GTK_RESPONSE_OK) {
    GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    auto settings = GRef<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(print_dialog));
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog);
    if (printer != nullptr)
      gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    self->settings_ = std::move(settings);
    self->page_setup_ =
        GRef<GtkPageSetup>::retain(gtk_print_unix_dialog_get_page_setup(print_dialog));
    self->operation_ = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(self->view_));
    webkit_print_operation_set_print_settings(self->operation_.get(), self->settings_.get());
    if (self->page_setup_) {
      webkit_print_operation_set_page_setup(self->operation_.get(), self->page_setup_.get());
    }
    webkit_print_operation_print(self->operation_.get());
  }
  self->close_dialog();
}

}  // namespace quorvel::gtk
