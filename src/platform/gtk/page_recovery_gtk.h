#pragma once
// What the window does when the service's page does not come: a main-frame
// load of the service that got no answer ends on the local offline page,
// which returns to that page once the service answers again. WebKit's own
// error page never shows for the service.

#include <webkit2/webkit2.h>

#include <vector>

#include "core/desktop.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, Desktop& desktop);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri,
                                 GError* error, gpointer self);

  Desktop& desktop_;
  std::vector<ScopedSignal> signals_;
};

}  // namespace quorvel::gtk
