#pragma once
// The page's context menu, in Dutch in every locale: WebKit's menu becomes
// the window's (core/context_menu.h) before it shows. The editing items, the
// copy items and the spelling suggestions stay WebKit's own, relabelled;
// "Herlaad" is the menu bar's reload with its reachability check; nothing
// that navigates, opens a window or downloads is offered.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class ContextMenu {
 public:
  ContextMenu(GtkWindow* window, WebKitWebView* view);
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

 private:
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);

  GtkWindow* window_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
