#include "platform/gtk/page_recovery_gtk.h"

#include "core/navigation.h"
#include "platform/gtk/load_errors_gtk.h"
#include "platform/gtk/uri_request_gtk.h"

namespace quorvel::gtk {

PageRecovery::PageRecovery(WebKitWebView* view, Desktop& desktop) : desktop_(desktop) {
  signals_.emplace_back(view, "load-failed", &PageRecovery::on_load_failed, this);
}

gboolean PageRecovery::on_load_failed(WebKitWebView* view, WebKitLoadEvent event,
                                      gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  if (event != WEBKIT_LOAD_STARTED || failing_uri == nullptr) return FALSE;
  if (!is_web_url(failing_uri) || !failed_without_answer(error)) return FALSE;
  // A page of the service that got no answer: the offline card instead of
  // WebKit's error page, whatever asked for the page, and the card comes
  // back here by itself.
  const auto offline_page =
      offline_page_after_failed_load(self->desktop_.state.service_url, failing_uri);
  if (!offline_page) return FALSE;
  webkit_web_view_load_uri(view, offline_page->c_str());
  return TRUE;
}

}  // namespace quorvel::gtk
