/*
 * Answers a page's file-chooser request by one of two routes: the desktop portal's OpenFile call
 * over the application's D-Bus connection, or a GtkFileChooserNative when there is no connection
 * or the portal call fails. on_run_file_chooser retains the request and fills question_; while
 * request_ is set, any second request is turned away. The portal route subscribes to the Response
 * signal at the predicted request path before calling, and stop_portal_request cancels and
 * unsubscribes. Both routes end in answer, which takes request_ and either selects the paths or
 * cancels. The destructor tears down whichever route is open and cancels a request still
 * unanswered.
 */
#include "platform/gtk/file_chooser_gtk.h"

#include <gdk/gdkx.h>

#include <memory>
#include <random>

namespace quorvel::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

std::vector<std::string> accepted_mime_types(WebKitFileChooserRequest* request) {
  std::vector<std::string> types;
  const gchar* const* mime_types = webkit_file_chooser_request_get_mime_types(request);
  // WebKit may give null when the input names no accepted types; the list is then empty.
  for (; mime_types != nullptr && *mime_types != nullptr; ++mime_types) {
    types.emplace_back(*mime_types);
  }
  return types;
}

// The portal's form of a filter: (name, [(0 glob | 1 MIME type, pattern)]).
GVariant* portal_filter(const FileFilterSpec& spec) {
  GVariantBuilder rules;
  g_variant_builder_init(&rules, G_VARIANT_TYPE("a(us)"));
  for (const std::string& type : spec.mime_types) {
    g_variant_builder_add(&rules, "(us)", 1u, type.c_str());
  }
  for (const std::string& pattern : spec.patterns) {
    g_variant_builder_add(&rules, "(us)", 0u, pattern.c_str());
  }
  // The value is floating, so the builder or dictionary it is added to takes it over.
  return g_variant_new("(s@a(us))", spec.name.c_str(), g_variant_builder_end(&rules));
}

// How the portal finds the window its dialog belongs to.
std::string parent_window_handle(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Only an X11 window gets a handle, "x11:" and its XID in hex; elsewhere, or before the window
  // exists, the empty handle leaves the portal dialog without a parent.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    GCharPtr handle(g_strdup_printf("x11:%lx", gdk_x11_window_get_xid(gdk_window)));
    return handle.get();
  }
  return "";
}

// The request's object path the portal will use: the caller's unique name
// without ':' and with '_' for '.', and our token.
std::string portal_request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // For example, the unique name ":1.42" becomes "1_42", giving a path ending in
  // "/request/1_42/quorvel_file_<number>".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string new_token() {
  // Seeded once per process; the number makes the handle token, and with it the request path,
  // differ from one request to the next.
  static std::mt19937 numbers{std::random_device{}()};
  return "quorvel_file_" + std::to_string(numbers());
}

}  // namespace

FileChooser::FileChooser(GtkWindow* window, WebKitWebView* view) : window_(window) {
  signals_.emplace_back(view, "run-file-chooser", &FileChooser::on_run_file_chooser, this);
}

FileChooser::~FileChooser() {
  // Signal and subscription go first so that nothing calls back into this object while it is torn
  // down; a request still held is then cancelled so the page is not left waiting.
  stop_portal_request();
  dialog_response_.reset();
  if (dialog_) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
  if (request_) webkit_file_chooser_request_cancel(request_.get());
}

gboolean FileChooser::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                          gpointer data) {
  auto* self = static_cast<FileChooser*>(data);
  // A page asking again while the chooser is open gets no second one.
  if (self->request_) {
    // The open question stays; only the new request is cancelled.
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  // Retained because the answer comes later, from a portal or dialog callback, after this signal
  // has returned.
  self->request_ = GRef<WebKitFileChooserRequest>::retain(request);
  Question& q = self->question_;
  q.multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  q.title = file_chooser_title(q.multiple);
  q.filters = page_file_filters(accepted_mime_types(request));
  const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
  // Only the first preselected file is kept.
  q.selected = selected != nullptr && selected[0] != nullptr ? selected[0] : "";

  GApplication* app = g_application_get_default();
  GDBusConnection* bus = app != nullptr ? g_application_get_dbus_connection(app) : nullptr;
  // Without a default GApplication or its connection the portal cannot be reached, so GTK's dialog
  // is used.
  if (bus != nullptr) {
    self->ask_portal(bus);
  } else {
    self->show_dialog();
  }
  // TRUE tells WebKit the request is handled, so it shows no dialog of its own.
  return TRUE;
}

void FileChooser::ask_portal(GDBusConnection* bus) {
  bus_ = GRef<GDBusConnection>::retain(bus);
  const std::string token = new_token();
  // Subscribed before the call, so that no answer comes before we listen.
  portal_response_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, "org.freedesktop.portal.Request", "Response",
      portal_request_path(bus, token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &FileChooser::on_portal_response, this, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // The handle token is what makes the request path predictable before the reply arrives.
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string("_Openen"));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(question_.multiple));
  if (!question_.filters.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilterSpec& spec : question_.filters) {
      g_variant_builder_add_value(&filters, portal_filter(spec));
    }
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    // The first filter is preselected, as in GTK's dialog below.
    g_variant_builder_add(&options, "{sv}", "current_filter", portal_filter(question_.filters[0]));
  }
  portal_call_ = GRef<GCancellable>::adopt(g_cancellable_new());
  // The reply carries only the request's object path; the chosen files come later in the Response
  // signal, so a successful reply needs no handling here.
  g_dbus_connection_call(
      bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ssa{sv})", parent_window_handle(window_).c_str(), question_.title.c_str(),
                    &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, portal_call_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorOut error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // A cancel comes from stop_portal_request or the destructor; returning before touching
        // data keeps a destroyed FileChooser from being used.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<FileChooser*>(data);
        if (error) {
          // No portal here (or none that chooses files): GTK's dialog.
          self->stop_portal_request();
          self->show_dialog();
        }
      },
      this);
}

void FileChooser::on_portal_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<FileChooser*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  // Only response 0 yields paths; any other value, including the starting one if nothing is read,
  // ends as a cancel.
  guint32 response = 2;
  GVariant* raw_results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &raw_results);
  GVariantPtr results(raw_results);
  std::vector<std::string> paths;
  const gchar** uris = nullptr;
  if (response == 0 && g_variant_lookup(results.get(), "uris", "^a&s", &uris)) {
    const GOwned<const gchar*, g_free> owned_uris(uris);
    // URIs without a local path are skipped; if none remain, answer cancels the request.
    for (const gchar** uri = uris; *uri != nullptr; ++uri) {
      GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
      if (path) paths.emplace_back(path.get());
    }
  }
  // Unsubscribing before answering means a repeated signal cannot reach answer for the same
  // question.
  self->stop_portal_request();
  self->answer(paths);
}

void FileChooser::stop_portal_request() {
  if (portal_call_) g_cancellable_cancel(portal_call_.get());
  portal_call_ = nullptr;
  if (portal_response_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), portal_response_);
  portal_response_ = 0;
}

void FileChooser::show_dialog() {
  // The dialog is built with Dutch button labels, "_Openen" and "_Annuleren".
  dialog_ = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      question_.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Openen", "_Annuleren"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, question_.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const FileFilterSpec& spec : question_.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, spec.name.c_str());
    for (const std::string& type : spec.mime_types) {
      gtk_file_filter_add_mime_type(filter, type.c_str());
    }
    for (const std::string& pattern : spec.patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // The first filter becomes the current one, matching the portal's current_filter.
    if (&spec == &question_.filters.front()) gtk_file_chooser_set_filter(chooser, filter);
  }
  // The file the input holds already, as a browser preselects it.
  if (!question_.selected.empty()) {
    gtk_file_chooser_select_filename(chooser, question_.selected.c_str());
  }
  dialog_response_ =
      ScopedSignal(dialog_.get(), "response", &FileChooser::on_dialog_response, this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
}

void FileChooser::on_dialog_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* self = static_cast<FileChooser*>(data);
  // Moving the dialog out first leaves the destructor nothing to destroy a second time.
  GRef<GtkFileChooserNative> dialog = std::move(self->dialog_);
  self->dialog_response_.reset();
  std::vector<std::string> paths;
  if (dialog && response == GTK_RESPONSE_ACCEPT) {
    const GOwned<GSList, g_slist_free> files(
        gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog.get())));
    for (GSList* item = files.get(); item != nullptr; item = item->next) {
      // Each GFile in the returned list is an owned reference; adopting it releases it after use,
      // while g_slist_free frees only the list.
      GRef<GFile> file = GRef<GFile>::adopt(G_FILE(item->data));
      GCharPtr path(g_file_get_path(file.get()));
      if (path) paths.emplace_back(path.get());
    }
  }
  if (dialog) gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  self->answer(paths);
}

void FileChooser::answer(const std::vector<std::string>& paths) {
  // Moving request_ out ends the question, so a later run-file-chooser is accepted and a second
  // answer finds nothing.
  GRef<WebKitFileChooserRequest> request = std::move(request_);
  if (!request) return;
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  std::vector<const gchar*> list;
  for (const std::string& path : paths) list.push_back(path.c_str());
  // The null entry ends the array WebKit reads; the pointers stay valid because paths outlives the
  // call.
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request.get(), list.data());
}

}  // namespace quorvel::gtk
