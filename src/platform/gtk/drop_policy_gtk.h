#pragma once
// Links dropped onto the view from another program. WebKit hands the drop to
// the page first; a page that does not take it makes WebKit load the dropped
// URL in the page, and a javascript: URL would run there without any
// navigation decision. So the dropped uri-list reaches WebKit (and the page)
// with only the http(s) and file: URIs of the drop (core/drops.h), and the
// load that follows a drop is decided as a drop, not as a navigation of the
// page: a page of the service opens, another site goes to the browser once,
// anything else stays out.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/drops.h"
#include "core/url/url.h"
#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

class DropPolicy {
 public:
  DropPolicy(WebKitWebView* view, const url::Url& service_url);
  ~DropPolicy();
  DropPolicy(const DropPolicy&) = delete;
  DropPolicy& operator=(const DropPolicy&) = delete;

  // When `uri` is the link of the last drop, what the drop decides for it,
  // once. Any later press or key on the view ends the drop's say.
  std::optional<DropAction> take_dropped(const std::string& uri);

 private:
  static void on_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y,
                               GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self);

  const url::Url& service_url_;
  std::vector<ScopedSignal> signals_;
  GRef<GdkDragContext> received_context_;  // held, so a new drag is never taken for it
  std::string received_uri_;               // the first kept URI of the drag over the view
  std::optional<std::string> dropped_uri_;
  bool handing_on_ = false;  // re-emitting the filtered data to WebKit
};

}  // namespace quorvel::gtk
