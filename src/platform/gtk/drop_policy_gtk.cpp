/*
 * Filters the link data of a drag over the web view before WebKit reads it, and remembers the
 * first kept link so that the load after a drop can be decided as a drop. on_data_received cuts
 * the offered uri-list or _NETSCAPE_URL down to the kept links. When anything was cut, it stops
 * the original emission and re-emits a filtered copy, with handing_on_ set so that its own
 * re-entrant call passes straight through. on_drop arms dropped_uri_ from the remembered link of
 * the same drag, any button or key press disarms it, and take_dropped uses it up once.
 */
#include "platform/gtk/drop_policy_gtk.h"

#include "core/diagnostics.h"

namespace quorvel::gtk {

namespace {

std::string target_name(GtkSelectionData* data) {
  GCharPtr name(gdk_atom_name(gtk_selection_data_get_target(data)));
  return name ? name.get() : "";
}

// Parsing and re-serialising lets the dropped link and the later navigation URI compare equal even
// when they are spelled differently; an unparsable URI is compared as it stands.
std::string normalised(const std::string& uri) {
  auto parsed = url::parse(uri);
  return parsed ? parsed->href() : uri;
}

}  // namespace

DropPolicy::DropPolicy(WebKitWebView* view, const url::Url& service_url)
    : service_url_(service_url) {
  // Ours run before WebKit's own handlers, which it connects after the
  // default ones: the data is filtered before WebKit reads it.
  signals_.emplace_back(view, "drag-data-received", &DropPolicy::on_data_received, this);
  signals_.emplace_back(view, "drag-drop", &DropPolicy::on_drop, this);
  signals_.emplace_back(view, "button-press-event", &DropPolicy::on_input, this);
  signals_.emplace_back(view, "key-press-event", &DropPolicy::on_input, this);
}

DropPolicy::~DropPolicy() { signals_.clear(); }

void DropPolicy::on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  GtkSelectionData* data, guint info, guint time,
                                  gpointer user_data) {
  auto* self = static_cast<DropPolicy*>(user_data);
  if (self->handing_on_) return;  // our own copy, on its way to WebKit
  const std::string target = target_name(data);
  const bool uri_list = target == "text/uri-list";
  // Other targets, such as plain text or images, go on to WebKit untouched.
  if (!uri_list && target != "_NETSCAPE_URL") return;
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  const std::string offered =
      bytes != nullptr && length > 0
          ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))
          : std::string();
  const std::string kept = uri_list ? uri_list_for_page(offered) : netscape_url_for_page(offered);
  // A new drag context resets the remembered link.
  if (self->received_context_.get() != context) {
    self->received_context_ = GRef<GdkDragContext>::retain(context);
    self->received_uri_.clear();
  }
  // Only the first data received during one drag sets the link; later deliveries for the same drag
  // keep it.
  if (self->received_uri_.empty()) self->received_uri_ = first_uri(kept);
  // When filtering removed nothing, the original emission simply continues to WebKit.
  if (kept == offered) return;
  diagnostics::debug("navigation", "dropped links outside http(s) and file: left out");
  // GTK owns the data it reports and frees it after the signal: WebKit gets
  // a copy with the kept links instead of the original.
  GOwned<GtkSelectionData, gtk_selection_data_free> copy(gtk_selection_data_copy(data));
  gtk_selection_data_set(copy.get(), gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(kept.data()),
                         static_cast<gint>(kept.size()));
  // Stopping the emission keeps WebKit's handlers from reading the unfiltered original; the
  // re-emission below gives them the copy instead.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->handing_on_ = true;
  g_signal_emit_by_name(widget, "drag-data-received", context, x, y, copy.get(), info, time);
  self->handing_on_ = false;
}

gboolean DropPolicy::on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                             gpointer user_data) {
  auto* self = static_cast<DropPolicy*>(user_data);
  self->dropped_uri_.reset();
  // Only a drop on the same context whose data was seen arms the decision; otherwise the load that
  // follows is decided as an ordinary navigation.
  if (context == self->received_context_.get() && !self->received_uri_.empty()) {
    self->dropped_uri_ = normalised(self->received_uri_);
  }
  return FALSE;  // WebKit carries out the drop
}

gboolean DropPolicy::on_input(GtkWidget*, GdkEvent*, gpointer user_data) {
  // After any press or key, a later load of the same URL is no longer attributed to the drop.
  static_cast<DropPolicy*>(user_data)->dropped_uri_.reset();
  return FALSE;
}

std::optional<DropAction> DropPolicy::take_dropped(const std::string& uri) {
  // A match is used up, so a second load of the same URL is decided as a plain navigation.
  if (!dropped_uri_ || *dropped_uri_ != normalised(uri)) return std::nullopt;
  dropped_uri_.reset();
  return dropped_link_action(service_url_, uri);
}

}  // namespace quorvel::gtk
