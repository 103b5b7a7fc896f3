#pragma once
// Printing the page in the view with GTK's print dialog.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/result.h"

namespace quorvel::gtk {

// Opens the print dialog for the view's page, modal to `parent`. The dialog
// runs a nested main loop, so it starts from an idle callback and the caller
// (a menu item, a page call) returns at once.
Result<void> print_view(WebKitWebView* view, GtkWindow* parent);

}  // namespace quorvel::gtk
