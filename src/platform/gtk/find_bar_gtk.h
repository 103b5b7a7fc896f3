#pragma once
// Find in page: Ctrl+F (a window accelerator, so a page that handles the key
// keeps it) opens a small Dutch find bar at the top right over the page,
// driven by WebKit's find controller: typing searches, Enter and "Volgende"
// go to the next match, Shift+Enter and "Vorige" to the previous one, the bar
// says how many matches there are, Escape or "Sluiten" closes it and gives
// the page its focus back. No menu item (core/find_in_page.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class FindBar {
 public:
  // Adds the (hidden) bar to `overlay`, which holds the view.
  FindBar(GtkWindow* window, GtkOverlay* overlay, WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  void open();
  void close();

 private:
  void search();
  static gboolean on_find_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_search_changed(GtkSearchEntry*, gpointer self);
  static void on_counted(WebKitFindController*, guint count, gpointer self);
  static void on_failed(WebKitFindController*, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  WebKitFindController* finder_;  // the view's
  GtkWidget* bar_ = nullptr;      // owned by the overlay
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  GRef<GtkAccelGroup> keys_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
