/*
 * Creates a WebKit print operation for the view and runs its dialog from a default-priority idle
 * source. The operation and the parent travel in a CallbackBox that `Box::destroy` frees after the
 * single run.
 */
#include "platform/gtk/print_gtk.h"

#include <utility>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

Result<void> print_view(WebKitWebView* view, GtkWindow* parent) {
  auto operation = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  struct PrintJob {
    GRef<WebKitPrintOperation> operation;
    GtkWindow* parent;
  };
  using Box = CallbackBox<PrintJob>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        PrintJob& job = Box::get(data);
        webkit_print_operation_run_dialog(job.operation.get(), job.parent);
        // G_SOURCE_REMOVE makes the idle run only once.
        return G_SOURCE_REMOVE;
      },
      Box::make(PrintJob{std::move(operation), parent}), Box::destroy);
  // Success is returned before the dialog appears; the dialog's own outcome is not reported.
  return {};
}

}  // namespace quorvel::gtk
