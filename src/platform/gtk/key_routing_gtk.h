#pragma once
// Keys to the page first. GTK runs a window's shortcuts before the focused
// widget sees a key, so a page would never get the keys of the menu. While
// the web view has the focus, the page gets every key first; WebKit hands one
// the page did not handle (no preventDefault(), no editing command of its
// own) back to GTK, and only then do the shortcuts, access keys and key
// bindings run. Quitting and closing the window never wait for the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "core/returned_keys.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class KeyRouting {
 public:
  // `page_alive`: whether a live page holds the view; a dead or hung page
  // gets no keys first, so the menu's shortcuts work without it.
  KeyRouting(GtkWindow* window, WebKitWebView* view, std::function<bool()> page_alive);
  KeyRouting(const KeyRouting&) = delete;
  KeyRouting& operator=(const KeyRouting&) = delete;

 private:
  static gboolean on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);

  // Whether the key is one a page may not keep from the menu: quitting and
  // closing the window. The page sees it, and its item runs all the same.
  bool is_reserved_key(const GdkEventKey* event) const;

  GtkWindow* window_;
  WebKitWebView* view_;
  std::function<bool()> page_alive_;
  ReturnedKeys keys_at_page_;
  std::vector<ScopedSignal> signals_;
};

// WebKit reads a key's editing command from GtkTextView's key bindings, and
// an editing command it carries out counts as the page's handling of the
// key. Where such a binding has the key of a menu item that is no editing
// command (Ctrl+/ selects all in a text view and is the menu's shortcut
// list), the key is the menu's: the binding goes, so that a key the page
// leaves reaches the menu. Call once the menu's accelerators are set.
void free_menu_keys_from_text_bindings(GtkApplication* app);

}  // namespace quorvel::gtk
