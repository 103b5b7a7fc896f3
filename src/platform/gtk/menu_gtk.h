#pragma once
// Draws the menu layout as the application's menu bar: a GMenuModel, one
// application action per item and the accelerators of the items.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accelerator.h"
#include "core/menu_layout.h"

namespace quorvel::gtk {

struct MenuHandlers {
  std::function<void(const std::string& id)> custom;  // a custom item was chosen
  std::function<void(StandardRole role)> standard;    // a standard item was chosen
};

// The action name (without "app.") of a standard item.
std::string_view standard_action_name(StandardRole role);

// GTK accelerator names for a parsed shortcut; empty when GTK knows no such
// key (the item then has no shortcut).
std::vector<std::string> gtk_accelerators(const Accelerator& accelerator);

// Installs the menu bar and its actions on `app`. Must run in `startup`.
// Nothing here can fail: an item whose shortcut GTK does not know gets none.
void install_app_menu(GtkApplication* app, const MenuLayout& layout, MenuHandlers handlers);

}  // namespace quorvel::gtk
