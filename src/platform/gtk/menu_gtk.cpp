/*
 * Builds the application's menu bar as a GMenuModel from a MenuLayout, with one app action per
 * item. install_app_menu boxes the handlers into a MenuContext owned by the application object.
 * fill walks each menu's entries recursively: it marks access keys in the labels, groups the
 * entries between separators into sections, and registers actions whose activate callback calls
 * handlers.standard or handlers.custom. Standard items take their names and default shortcuts from
 * a fixed table. Custom shortcuts become GTK accelerator strings through gtk_accelerators, which
 * drops any key GTK cannot parse.
 */
#include "platform/gtk/menu_gtk.h"

#include <memory>

#include "core/diagnostics.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

namespace {

// One row per standard role: its action name without "app." and its default accelerator string.
struct StandardItem {
  StandardRole role;
  const char* action;
  const char* accelerator;  // the toolkit's usual shortcut, or nullptr
};

constexpr StandardItem kStandardItems[] = {
    {StandardRole::about, "about", nullptr},
    {StandardRole::services, "services", nullptr},
    {StandardRole::hide, "hide", "<Control>h"},
    {StandardRole::hide_others, "hide-others", nullptr},
    {StandardRole::show_all, "show-all", nullptr},
    {StandardRole::quit, "quit", "<Control>q"},
    {StandardRole::undo, "undo", "<Control>z"},
    {StandardRole::redo, "redo", "<Control><Shift>z"},
    {StandardRole::cut, "cut", "<Control>x"},
    {StandardRole::copy, "copy", "<Control>c"},
    {StandardRole::paste, "paste", "<Control>v"},
    {StandardRole::select_all, "select-all", "<Control>a"},
    {StandardRole::enter_full_screen, "fullscreen", "F11"},
    {StandardRole::minimize, "minimize", "<Control>m"},
    {StandardRole::zoom, "zoom", nullptr},
};

// A linear search; a role missing from the table falls back to the first row, the about item.
const StandardItem& standard_item(StandardRole role) {
  for (const auto& item : kStandardItems) {
    if (item.role == role) return item;
  }
  return kStandardItems[0];
}

// Owns the handlers for the lifetime of the application.
struct MenuContext {
  MenuHandlers handlers;
};

// Bound to each action's activate closure. id is used only for custom items and role only when
// standard is set.
struct ActionTarget {
  MenuContext* context;
  std::string id;
  bool standard;
  StandardRole role;
};

void add_action(GtkApplication* app, MenuContext* context, const std::string& name,
                ActionTarget target) {
  // An existing action of the same name is left in place, so the first item to register a name
  // keeps its target.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), name.c_str()) != nullptr) return;
  auto action = GRef<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  using Box = CallbackBox<ActionTarget>;
  // Box::destroy_closure is the closure's destroy notify, so the boxed target lives as long as the
  // signal connection does.
  g_signal_connect_data(action.get(), "activate",
                        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                          const ActionTarget& t = Box::get(data);
                          if (t.standard) {
                            // A handler that was never set makes the item do nothing when chosen.
                            if (t.context->handlers.standard) t.context->handlers.standard(t.role);
                          } else if (t.context->handlers.custom) {
                            t.context->handlers.custom(t.id);
                          }
                        }),
                        Box::make(std::move(target)), Box::destroy_closure, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  (void)context;
}

void set_accels(GtkApplication* app, const std::string& action,
                const std::vector<std::string>& accels) {
  // An empty list leaves any accelerators already set for the action untouched.
  if (accels.empty()) return;
  std::vector<const char*> list;
  for (const auto& a : accels) list.push_back(a.c_str());
  // GTK reads the accelerator array up to a null entry.
  list.push_back(nullptr);
  const std::string detailed = "app." + action;
  gtk_application_set_accels_for_action(app, detailed.c_str(), list.data());
}

// The labels of items shown side by side, in GTK's mnemonic syntax: the
// access key underlined, a literal underscore doubled.
std::vector<std::string> with_access_keys(const std::vector<std::string>& labels) {
  // positions[i] is the index in labels[i] to be underlined. For example, "Save_As" with key 0
  // becomes "_Save__As": one underscore before S, and the literal underscore doubled.
  const auto positions = access_key_positions(labels);
  std::vector<std::string> marked;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::string text;
    for (std::size_t j = 0; j < labels[i].size(); ++j) {
      if (positions[i] == j) text += '_';
      if (labels[i][j] == '_') text += '_';
      text += labels[i][j];
    }
    marked.push_back(std::move(text));
  }
  return marked;
}

// Fills `menu` with `entries`; separators start a new section, as GMenu
// draws a line between sections.
void fill(GtkApplication* app, MenuContext* context, GMenu* menu,
          const std::vector<MenuEntry>& entries) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) {
    if (entry.kind != MenuEntry::Kind::separator) labels.push_back(entry.label);
  }
  // marked holds one label per non-separator entry, in entry order, and next_label below advances
  // in that same order.
  const std::vector<std::string> marked = with_access_keys(labels);
  std::size_t next_label = 0;
  auto section = GRef<GMenu>::adopt(g_menu_new());
  // Empty sections are never appended, so leading, trailing or repeated separators add no blank
  // sections.
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
      section = GRef<GMenu>::adopt(g_menu_new());
    }
  };
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::separator:
        flush();
        break;
      case MenuEntry::Kind::custom: {
        add_action(app, context, entry.id, {context, entry.id, false, StandardRole::about});
        // An item keeps no shortcut when its accelerator does not parse or when GTK knows none of
        // the resulting keys.
        if (const auto accelerator = parse_accelerator(entry.accelerator)) {
          set_accels(app, entry.id, gtk_accelerators(*accelerator));
        }
        const std::string detailed = "app." + entry.id;
        g_menu_append(section.get(), marked[next_label++].c_str(), detailed.c_str());
        break;
      }
      case MenuEntry::Kind::standard: {
        const StandardItem& item = standard_item(entry.role);
        add_action(app, context, item.action, {context, {}, true, entry.role});
        // Standard items get only the table's default shortcut; the entry's own accelerator is not
        // read here.
        if (item.accelerator != nullptr) set_accels(app, item.action, {item.accelerator});
        const std::string detailed = std::string("app.") + item.action;
        g_menu_append(section.get(), marked[next_label++].c_str(), detailed.c_str());
        break;
      }
      case MenuEntry::Kind::submenu: {
        auto submenu = GRef<GMenu>::adopt(g_menu_new());
        // A submenu shares the application's action map and the same context as the menu above it.
        fill(app, context, submenu.get(), entry.entries);
        g_menu_append_submenu(section.get(), marked[next_label++].c_str(),
                              G_MENU_MODEL(submenu.get()));
        break;
      }
    }
  }
  // Appends the entries that followed the last separator.
  flush();
}

// The GDK key name of a parsed key. X11 reports Shift+[ and Shift+] as the
// braces, and a binding on the bracket with Shift would fire on the plain
// key instead, so those two take the brace and drop Shift.
std::string key_name(char key, bool& shift) {
  switch (key) {
    case ',':
      return "comma";
    case '=':
      return "equal";
    case '-':
      return "minus";
    case '/':
      return "slash";
    case '[':
      if (shift) {
        shift = false;
        return "braceleft";
      }
      return "bracketleft";
    case ']':
      if (shift) {
        shift = false;
        return "braceright";
      }
      return "bracketright";
    default:
      return std::string(1, key);  // a letter or a digit names itself
  }
}

}  // namespace

std::string_view standard_action_name(StandardRole role) { return standard_item(role).action; }

std::vector<std::string> gtk_accelerators(const Accelerator& accelerator) {
  bool shift = accelerator.shift;
  const std::string key = key_name(accelerator.key, shift);
  // Both "CmdOrCtrl" and "Ctrl" are the Control key here.
  std::string prefix;
  // Either flag adds a single <Control>, even when both are set.
  if (accelerator.command_or_control || accelerator.control) prefix += "<Control>";
  if (shift) prefix += "<Shift>";
  if (accelerator.alt) prefix += "<Alt>";
  std::vector<std::string> accels{prefix + key};
  // Ctrl+= is also what a user types as Ctrl++ on most layouts.
  if (key == "equal") {
    accels.push_back(prefix + "plus");
    accels.push_back(prefix + "KP_Add");
  }
  std::vector<std::string> valid;
  for (const auto& a : accels) {
    guint keyval = 0;
    GdkModifierType mods{};
    // A keyval of 0 marks a name GTK does not know; that string is dropped with a debug message
    // instead.
    gtk_accelerator_parse(a.c_str(), &keyval, &mods);
    if (keyval != 0) {
      valid.push_back(a);
    } else {
      diagnostics::debug("menu", "GTK knows no key " + a + "; left without it");
    }
  }
  return valid;
}

void install_app_menu(GtkApplication* app, const MenuLayout& layout, MenuHandlers handlers) {
  // Owned by the application, whose actions are the only callers.
  using Box = CallbackBox<MenuContext>;
  // context stays valid until the application's data entry is replaced or the application is
  // finalized; Box::destroy then frees it.
  gpointer boxed = Box::make(MenuContext{std::move(handlers)});
  MenuContext* context = &Box::get(boxed);
  g_object_set_data_full(G_OBJECT(app), "quorvel-menu-context", boxed, Box::destroy);
  auto bar = GRef<GMenu>::adopt(g_menu_new());
  std::vector<std::string> titles;
  for (const auto& menu : layout.menus) titles.push_back(menu.title);
  // All top-level titles are marked together, so their access keys are chosen across the whole
  // bar.
  const std::vector<std::string> marked = with_access_keys(titles);
  for (std::size_t i = 0; i < layout.menus.size(); ++i) {
    auto submenu = GRef<GMenu>::adopt(g_menu_new());
    fill(app, context, submenu.get(), layout.menus[i].entries);
    g_menu_append_submenu(bar.get(), marked[i].c_str(), G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace quorvel::gtk
