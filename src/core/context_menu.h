#pragma once
// The page's context menu, in Dutch in every locale and with only what makes
// sense in this window. WebKit builds its menu in the system's language and
// with a browser's items (back, forward, stop, open in a new window,
// download, inspect); of those the window keeps the editing items, copying a
// link or an image, the spelling suggestions and reloading (the menu's
// "Herlaad", with its reachability check), and drops every item that would
// navigate, open a window or download.

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

// The items of WebKit's menu that the window knows; `other` stands for every
// one it drops.
enum class ContextItem {
  spelling_guess,  // a suggestion; its label is the word
  no_guesses,
  ignore_spelling,
  learn_spelling,
  cut,
  copy,
  paste,
  select_all,
  copy_link,
  copy_image,
  reload,
  separator,
  other,
};

struct ContextEntry {
  ContextItem item;
  std::size_t source;  // the item's position in WebKit's menu
  std::string label;   // empty: the item's own (a suggestion's word)
};

// The window's menu from WebKit's, in WebKit's order: the kept items with
// their Dutch labels; separators only between items, never two in a row.
// Empty: no menu at all.
std::vector<ContextEntry> window_context_menu(const std::vector<ContextItem>& webkit_menu);

}  // namespace quorvel
