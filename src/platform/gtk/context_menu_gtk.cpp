/*
 * Rewrites WebKit's context menu just before it shows. Each item is classified into a ContextItem,
 * the core's window_context_menu picks and labels entries from that list, and the menu is emptied
 * and refilled. Each entry's `source` indexes back into the original items. Reload goes through
 * the application's "reload" action.
 */
#include "platform/gtk/context_menu_gtk.h"

#include "core/context_menu.h"

namespace quorvel::gtk {

namespace {

ContextItem context_item(WebKitContextMenuItem* item) {
  // This check comes before the stock action so that separators get their own kind.
  if (webkit_context_menu_item_is_separator(item)) return ContextItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      return ContextItem::spelling_guess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      return ContextItem::no_guesses;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      return ContextItem::ignore_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return ContextItem::learn_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return ContextItem::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return ContextItem::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return ContextItem::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return ContextItem::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return ContextItem::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return ContextItem::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return ContextItem::reload;
    default:
      // Every unlisted action becomes `other`, and the core decides what happens to it.
      return ContextItem::other;
  }
}

}  // namespace

ContextMenu::ContextMenu(GtkWindow* window, WebKitWebView* view) : window_(window) {
  // The connection is held in signals_, tying it to this object's lifetime.
  signals_.emplace_back(view, "context-menu", &ContextMenu::on_context_menu, this);
}

gboolean ContextMenu::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                      WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<ContextMenu*>(data);
  // WebKit's items, held across the menu's emptying: the suggestions stay
  // WebKit's own (their label is the word they put in).
  std::vector<GRef<WebKitContextMenuItem>> webkit_items;
  std::vector<ContextItem> kinds;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* menu_item = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    webkit_items.push_back(GRef<WebKitContextMenuItem>::retain(menu_item));
    kinds.push_back(context_item(menu_item));
  }
  const std::vector<ContextEntry> entries = window_context_menu(kinds);
  webkit_context_menu_remove_all(menu);
  GtkApplication* app = gtk_window_get_application(self->window_);
  for (const ContextEntry& entry : entries) {
    WebKitContextMenuItem* item = nullptr;
    if (entry.item == ContextItem::separator) {
      item = webkit_context_menu_item_new_separator();
    } else if (entry.item == ContextItem::spelling_guess) {
      // The original item object is appended again, so its label stays the word it puts in.
      item = webkit_items[entry.source].get();
    } else if (entry.item == ContextItem::reload) {
      // The menu bar's reload: it checks that the service answers first.
      GAction* reload =
          app != nullptr ? g_action_map_lookup_action(G_ACTION_MAP(app), "reload") : nullptr;
      // With no application or no such action the entry is skipped, and the menu goes on without
      // it.
      if (reload == nullptr) continue;
      item = webkit_context_menu_item_new_from_gaction(reload, entry.label.c_str(), nullptr);
    } else {
      // All other kinds are rebuilt from the original's stock action with the core's label, for
      // example Copy under its Dutch name.
      item = webkit_context_menu_item_new_from_stock_action_with_label(
          webkit_context_menu_item_get_stock_action(webkit_items[entry.source].get()),
          entry.label.c_str());
    }
    webkit_context_menu_append(menu, item);
  }
  // Nothing left: no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace quorvel::gtk
