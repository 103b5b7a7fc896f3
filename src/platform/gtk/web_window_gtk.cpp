/*
 * Builds the main window around one WebKit web view, attaches the helper objects to it, and
 * forwards the MainWindow port's calls to GTK and WebKit. create makes the user content manager
 * and page bridge first, because the view is constructed with that manager. The window and helpers
 * come next, several holding references to ones built before them. The first page loads only after
 * every helper is connected. The bridge handler reaches drag_ and toggle_maximize through the raw
 * pointer. Closing the window only hides it.
 */
#include "platform/gtk/web_window_gtk.h"

#include <gdk/gdkx.h>

#include <filesystem>

#include "core/build_config.h"
#include "core/navigation.h"
#include "core/service_config.h"
#include "platform/gtk/context_menu_gtk.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/file_chooser_gtk.h"
#include "platform/gtk/find_bar_gtk.h"
#include "platform/gtk/input_target_gtk.h"
#include "platform/gtk/key_routing_gtk.h"
#include "platform/gtk/load_progress_gtk.h"
#include "platform/gtk/navigation_policy_gtk.h"
#include "platform/gtk/page_bridge_gtk.h"
#include "platform/gtk/page_recovery_gtk.h"
#include "platform/gtk/pasted_image_gtk.h"
#include "platform/gtk/print_gtk.h"
#include "platform/gtk/script_dialogs_gtk.h"
#include "platform/gtk/uri_request_gtk.h"
#include "platform/gtk/window_drag_gtk.h"
#include "platform/gtk/window_state_gtk.h"

namespace quorvel::gtk {

namespace {

// X server time, so that the window manager accepts the focus request of a
// window brought forward without a user event of ours.
guint32 focus_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // With no realised GdkWindow, or on a backend other than X11, GDK_CURRENT_TIME is used instead
  // of the server time.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
  return GDK_CURRENT_TIME;
}

// The hardware acceleration policy: compositing costs several times the CPU
// and memory when the GPU is emulated in software, so we only use it when
// the machine has a render node.
WebKitHardwareAccelerationPolicy acceleration_policy() {
  std::error_code ec;
  // With the error_code overload a missing or unreadable /dev/dri yields an empty loop instead of
  // an exception, so the policy falls to NEVER.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    // rfind at position 0 is a prefix test: "renderD128" matches, "card0" does not.
    if (entry.path().filename().string().rfind("renderD", 0) == 0) {
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    }
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

WebWindow::WebWindow(Desktop& desktop) : desktop_(desktop) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                     Desktop& desktop,
                                                     const WebWindowOptions& options) {
  std::unique_ptr<WebWindow> self(new WebWindow(desktop));
  // The lambdas capture the raw pointer rather than self, which is moved out on return; the
  // object's address does not change when the unique_ptr moves.
  WebWindow* raw = self.get();

  self->content_manager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = self->content_manager_.get();
  add_page_runtime(manager, options.bridge_script);
  auto bridge = BridgeEndpoint::open(manager, [raw](const std::string& request, BridgeReply reply) {
    answer_page_command(request, raw->current_uri(), raw->desktop_,
                        {[raw] { raw->drag_->start_drag(); }, [raw] { raw->toggle_maximize(); }},
                        std::move(reply));
  });
  // Returning here destroys self; nothing has been created or shown yet besides the content
  // manager.
  if (!bridge) return bridge.error();
  self->bridge_ = std::move(bridge.value());

  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(), acceleration_policy());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

  // The context, content manager and settings go in as construction properties, since a web view's
  // web context cannot be changed after it is built.
  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              manager, "settings", settings.get(), nullptr));
  self->view_ = WEBKIT_WEB_VIEW(view_widget);

  GtkWidget* window_widget = gtk_application_window_new(app);
  free_menu_keys_from_text_bindings(app);
  self->window_ = GTK_WINDOW(window_widget);
  gtk_window_set_title(self->window_, std::string(kProductName).c_str());
  gtk_window_set_role(self->window_, std::string(kMainWindowLabel).c_str());
  // The minimum size goes to the window manager as a geometry hint; the default size only sets the
  // first size.
  const WindowSizes sizes = fitted_window_sizes();
  gtk_window_set_default_size(self->window_, sizes.default_width, sizes.default_height);
  GdkGeometry geometry{};
  geometry.min_width = sizes.min_width;
  geometry.min_height = sizes.min_height;
  gtk_window_set_geometry_hints(self->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_widget), TRUE);
  // The view under the progress line.
  self->progress_ = std::make_unique<LoadProgress>(self->view_);
  // The progress widget is the window's only child and is used below as a GtkOverlay for the find
  // bar, so LoadProgress must hand out an overlay holding the view.
  gtk_container_add(GTK_CONTAINER(window_widget), self->progress_->widget());
  self->signals_.emplace_back(window_widget, "delete-event", &WebWindow::on_delete, raw);

  self->downloads_ = std::make_unique<WebViewDownloads>(context, self->view_, desktop);
  self->input_ = std::make_unique<InputTarget>(self->view_);
  // navigation_ keeps references to input_ and downloads_. Both are created first and declared
  // earlier in the class, so they are also destroyed after it.
  self->navigation_ = std::make_unique<NavigationPolicy>(self->view_, manager, desktop,
                                                         *self->input_, *self->downloads_);
  self->recovery_ = std::make_unique<PageRecovery>(self->view_, desktop, options.response_timeout);
  self->keys_ = std::make_unique<KeyRouting>(self->window_, self->view_,
                                             [raw] { return raw->recovery_->page_alive(); });
  self->drag_ = std::make_unique<WindowDrag>(self->window_, self->view_);
  self->file_chooser_ = std::make_unique<FileChooser>(self->window_, self->view_);
  self->context_menu_ = std::make_unique<ContextMenu>(self->window_, self->view_);
  self->find_bar_ =
      std::make_unique<FindBar>(self->window_, GTK_OVERLAY(self->progress_->widget()), self->view_);
  self->image_paste_ = std::make_unique<ImagePaste>(self->view_);
  // Attaching the script dialogs can fail; the partly built window is then dropped with the error.
  auto dialogs =
      ScriptDialogs::attach(self->view_, manager, self->window_, desktop.state.service_url);
  if (!dialogs) return dialogs.error();
  self->dialogs_ = std::move(dialogs.value());
  self->printer_ = std::make_unique<PagePrinter>(self->view_, self->window_);

  // The first load comes last, so every signal handler is in place before the page can send
  // anything.
  webkit_web_view_load_uri(self->view_, options.first_uri.c_str());
  gtk_widget_show(view_widget);
  return self;
}

// Disconnects the window's delete-event before the helper objects are destroyed by the default
// member teardown.
WebWindow::~WebWindow() { signals_.clear(); }

void WebWindow::present() {
  // A minimised window is restored first; presenting alone may leave it iconified.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, focus_time(window_));
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::request_close() { gtk_window_close(window_); }

Result<void> WebWindow::set_title(const std::string& title) {
  gtk_window_set_title(window_, title.c_str());
  return {};
}

void WebWindow::evaluate_script(const std::string& script) {
  // The result and any error are dropped: no cancellable, callback or user data is passed.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::load_uri(const std::string& uri) { load_own_page(view_, uri); }

std::string WebWindow::current_uri() const { return view_uri(view_); }

bool WebWindow::shows_own_page() const {
  // A dead or hung page is no page of ours: the window loads instead.
  return recovery_->page_alive() && is_own_document(desktop_.state.service_url, current_uri());
}

// The factor is WebKit's zoom level, where 1.0 is the normal size.
void WebWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view_, factor); }

Result<void> WebWindow::print() { return printer_->print(); }

void WebWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

gboolean WebWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // Closing the main window only hides it; the program keeps running.
  gtk_widget_hide(widget);
  // TRUE stops the default handler, which would destroy the window.
  return TRUE;
}

}  // namespace quorvel::gtk
