#pragma once
// The About dialog of the menu's About item.

#include <gtk/gtk.h>

#include "core/menu_layout.h"

namespace quorvel::gtk {

// Shows the dialog with `about` and the default window icon, over `parent`
// when there is one; it goes away when answered.
void show_about_dialog(const AboutMetadata& about, GtkWindow* parent);

}  // namespace quorvel::gtk
