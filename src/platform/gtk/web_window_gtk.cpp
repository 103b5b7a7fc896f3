#include "platform/gtk/web_window_gtk.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <filesystem>

#include "core/build_config.h"
#include "core/navigation.h"
#include "core/service_config.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/menu_gtk.h"
#include "platform/gtk/page_bridge_gtk.h"
#include "platform/gtk/uri_request_gtk.h"
#include "platform/gtk/window_state_gtk.h"

namespace quorvel::gtk {

namespace {

// WebKit's error code for a load its content blocker stopped (not part of the
// public WebKitPolicyError enumeration).
constexpr int kBlockedByContentRules = 104;
constexpr const char* kBoundaryRulesId = "navigation-boundary";
// How many recent foreign navigations are remembered for their hand-out.
constexpr std::size_t kRememberedNavigations = 16;
// Keys the page has not answered yet, at most. A key the page handles never
// comes back, so older ones are forgotten.
constexpr std::size_t kRememberedKeys = 16;
// The menu items that a page can never hold back.
constexpr std::string_view kReservedActions[] = {"app.quit", "app.close-window"};

// X server time, so that the window manager accepts the focus request of a
// window brought forward without a user event of ours.
guint32 focus_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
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
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) {
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    }
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// WebKit hands us normalised URIs with a lower-case scheme.
bool is_web_url(std::string_view uri) {
  return uri.rfind("http:", 0) == 0 || uri.rfind("https:", 0) == 0;
}

// WebKit reads a key's editing command from GtkTextView's key bindings, and
// an editing command it carries out counts as the page's handling of the
// key. Where such a binding has the key of a menu item that is no editing
// command (Ctrl+/ selects all in a text view and is the menu's shortcut
// list), the key is the menu's: the binding goes, so that a key the page
// leaves reaches the menu.
void free_menu_keys_from_text_bindings(GtkApplication* app) {
  constexpr StandardRole kEditing[] = {StandardRole::undo,  StandardRole::redo,
                                       StandardRole::cut,   StandardRole::copy,
                                       StandardRole::paste, StandardRole::select_all};
  GOwned<GtkTextViewClass, g_type_class_unref> text_view_class(
      static_cast<GtkTextViewClass*>(g_type_class_ref(GTK_TYPE_TEXT_VIEW)));
  GtkBindingSet* bindings = gtk_binding_set_by_class(text_view_class.get());
  GStrvPtr actions(gtk_application_list_action_descriptions(app));
  for (gchar** action = actions.get(); action != nullptr && *action != nullptr; ++action) {
    bool editing = false;
    for (const StandardRole role : kEditing) {
      editing = editing || std::string("app.") + std::string(standard_action_name(role)) == *action;
    }
    if (editing) continue;
    GStrvPtr accels(gtk_application_get_accels_for_action(app, *action));
    for (gchar** accel = accels.get(); accel != nullptr && *accel != nullptr; ++accel) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(*accel, &key, &modifiers);
      if (key != 0) gtk_binding_entry_remove(bindings, key, modifiers);
    }
  }
}

}  // namespace

Result<std::unique_ptr<WebWindow>> WebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                     Desktop& desktop,
                                                     const WebWindowOptions& options) {
  std::unique_ptr<WebWindow> self(new WebWindow(desktop));

  self->content_manager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = self->content_manager_.get();
  add_page_runtime(manager, options.bridge_script);
  WebWindow* raw = self.get();
  auto bridge = BridgeEndpoint::open(manager, [raw](const std::string& request, BridgeReply reply) {
    answer_page_command(request, raw->current_uri(), raw->desktop_,
                        {[raw] { raw->start_drag(); }, [raw] { raw->toggle_maximize(); }},
                        std::move(reply));
  });
  if (!bridge) return bridge.error();
  self->bridge_ = std::move(bridge.value());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto settings_ref = GRef<WebKitSettings>::adopt(settings);

  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              manager, "settings", settings, nullptr));
  self->view_ = WEBKIT_WEB_VIEW(view_widget);

  GtkWidget* window_widget = gtk_application_window_new(app);
  if (window_widget == nullptr) return make_error("the main window could not be created");
  free_menu_keys_from_text_bindings(app);
  self->window_ = GTK_WINDOW(window_widget);
  gtk_window_set_title(self->window_, std::string(kProductName).c_str());
  gtk_window_set_role(self->window_, std::string(kMainWindowLabel).c_str());
  const WindowSizes sizes = fitted_window_sizes();
  gtk_window_set_default_size(self->window_, sizes.default_width, sizes.default_height);
  GdkGeometry geometry{};
  geometry.min_width = sizes.min_width;
  geometry.min_height = sizes.min_height;
  gtk_window_set_geometry_hints(self->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_widget), TRUE);
  gtk_container_add(GTK_CONTAINER(window_widget), view_widget);

  self->signals_.emplace_back(window_widget, "delete-event", &WebWindow::on_delete, raw);
  self->signals_.emplace_back(window_widget, "key-press-event", &WebWindow::on_window_key_press,
                              raw);
  self->signals_.emplace_back(view_widget, "button-press-event", &WebWindow::on_button_press, raw);
  self->signals_.emplace_back(view_widget, "button-release-event", &WebWindow::on_button_release,
                              raw);
  self->signals_.emplace_back(view_widget, "key-press-event", &WebWindow::on_key_press, raw);
  self->signals_.emplace_back(view_widget, "motion-notify-event", &WebWindow::on_motion, raw);
  self->signals_.emplace_back(view_widget, "decide-policy", &WebWindow::on_decide_policy, raw);
  self->signals_.emplace_back(view_widget, "create", &WebWindow::on_create, raw);
  self->signals_.emplace_back(view_widget, "load-failed", &WebWindow::on_load_failed, raw);
  self->downloads_ = std::make_unique<WebViewDownloads>(context, self->view_, desktop);

  self->cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
  // The start page is ours and only ever moves on to the service, so it need
  // not wait for the rules to be compiled.
  self->install_boundary_rules();
  webkit_web_view_load_uri(self->view_, options.first_uri.c_str());
  gtk_widget_show(view_widget);
  return self;
}

WebWindow::~WebWindow() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  signals_.clear();
}

void WebWindow::install_boundary_rules() {
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), std::string(kBundleId).c_str(),
                                   "content-rules", nullptr));
  auto store =
      GRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.get()));
  const std::string rules = top_level_boundary_rules(desktop_.state.service_url);
  auto bytes = GOwned<GBytes, g_bytes_unref>(g_bytes_new(rules.data(), rules.size()));
  webkit_user_content_filter_store_save(
      store.get(), kBoundaryRulesId, bytes.get(), cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw_error);
        GErrorPtr error(raw_error);
        if (filter == nullptr) return;  // cancelled with the window, or not writable
        // The window outlives the store's work unless it was cancelled above.
        auto* self = static_cast<WebWindow*>(data);
        webkit_user_content_manager_add_filter(self->content_manager_.get(), filter);
        webkit_user_content_filter_unref(filter);
      },
      this);
}

void WebWindow::present() {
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
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::load_uri(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

std::string WebWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

bool WebWindow::shows_own_page() const {
  return is_own_document(desktop_.state.service_url, current_uri());
}

void WebWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view_, factor); }

Result<void> WebWindow::print() {
  // The print dialog runs a nested main loop; start it from an idle callback
  // so that the caller (a menu item, a page call) returns at once.
  auto operation = GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
  struct PrintJob {
    GRef<WebKitPrintOperation> operation;
    GtkWindow* parent;
  };
  using Box = CallbackBox<PrintJob>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        PrintJob& job = Box::get(data);
        webkit_print_operation_run_dialog(job.operation.get(), job.parent);
        return G_SOURCE_REMOVE;
      },
      Box::make(PrintJob{std::move(operation), window_}), Box::destroy);
  return {};
}

void WebWindow::start_drag() {
  // The page's request comes after the press; a press already released (a
  // click) starts nothing. Grabbing the pointer at the press itself would
  // swallow its release, and with it the page's double-click.
  drag_armed_ = last_press_.button != 0 && button_down_;
}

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
  return TRUE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->input_gate_.input();
    self->check_input_target(std::make_pair(event->x, event->y));
  }
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->last_press_ = {event->button, static_cast<int>(event->x_root),
                         static_cast<int>(event->y_root), event->time};
  }
  self->button_down_ = event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY;
  self->drag_armed_ = false;
  return FALSE;  // the page gets the press as usual
}

gboolean WebWindow::on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->input_gate_.input();
  self->check_input_target(std::nullopt);
  return FALSE;  // the page and the menu get the key as usual
}

// GTK runs a window's shortcuts before the focused widget sees the key, so a
// page would never get the keys of the menu. While the web view has the
// focus, the page gets every key first; WebKit hands one the page did not
// handle (no preventDefault(), no editing command of its own) back to GTK,
// and only then do the shortcuts, mnemonics and key bindings run.
gboolean WebWindow::on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  if (const auto returned = self->take_returned_key(event)) {
    // The view first, which tells WebKit that this copy is not a new key,
    // then what the window would have done with the key (a reserved key's
    // item ran already).
    if (gtk_window_propagate_key_event(window, event) || returned->reserved) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
  }
  GtkWidget* focus = gtk_window_get_focus(window);
  const bool page_has_focus =
      focus != nullptr &&
      (focus == GTK_WIDGET(self->view_) || gtk_widget_is_ancestor(focus, GTK_WIDGET(self->view_)));
  if (!page_has_focus) return FALSE;  // GTK's own order
  const bool reserved = self->is_reserved_key(event);
  self->keys_at_page_.push_back(
      {event->time, event->hardware_keycode, event->state, event->keyval, reserved});
  if (self->keys_at_page_.size() > kRememberedKeys) self->keys_at_page_.pop_front();
  gtk_window_propagate_key_event(window, event);
  // Quitting and closing the window do not wait for the page's word.
  if (reserved) gtk_window_activate_key(window, event);
  return TRUE;
}

std::optional<WebWindow::SentKey> WebWindow::take_returned_key(const GdkEventKey* event) {
  for (auto it = keys_at_page_.begin(); it != keys_at_page_.end(); ++it) {
    if (it->time == event->time && it->hardware_keycode == event->hardware_keycode &&
        it->state == event->state && it->keyval == event->keyval) {
      const SentKey key = *it;
      // WebKit answers keys in order: the ones before it were handled.
      keys_at_page_.erase(keys_at_page_.begin(), std::next(it));
      return key;
    }
  }
  return std::nullopt;
}

bool WebWindow::is_reserved_key(const GdkEventKey* event) const {
  GtkApplication* app = gtk_window_get_application(window_);
  if (app == nullptr) return false;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint keyval = gdk_keyval_to_lower(event->keyval);
  for (const std::string_view action : kReservedActions) {
    GStrvPtr accels(gtk_application_get_accels_for_action(app, std::string(action).c_str()));
    for (gchar** accel = accels.get(); accel != nullptr && *accel != nullptr; ++accel) {
      guint accel_key = 0;
      GdkModifierType accel_mods{};
      gtk_accelerator_parse(*accel, &accel_key, &accel_mods);
      if (accel_key != 0 && gdk_keyval_to_lower(accel_key) == keyval &&
          static_cast<guint>(accel_mods) == modifiers) {
        return true;
      }
    }
  }
  return false;
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    self->button_down_ = false;
    self->drag_armed_ = false;
  }
  return FALSE;
}

gboolean WebWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->drag_armed_) return FALSE;
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    self->drag_armed_ = false;
    return FALSE;
  }
  gint threshold = 8;
  g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
  const double dx = event->x_root - self->last_press_.root_x;
  const double dy = event->y_root - self->last_press_.root_y;
  if (std::abs(dx) <= threshold && std::abs(dy) <= threshold) return FALSE;
  self->drag_armed_ = false;
  // From the press point, so the window keeps its place under the pointer.
  gtk_window_begin_move_drag(self->window_, static_cast<gint>(self->last_press_.button),
                             self->last_press_.root_x, self->last_press_.root_y, event->time);
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = request_uri(webkit_navigation_action_get_request(action));
      const NavigationDecision verdict = decide_new_window(std::string_view(uri));
      if (verdict.allow) return FALSE;  // the web view's own handling
      webkit_policy_decision_ignore(decision);
      self->hand_out_on_input(verdict, webkit_navigation_action_is_user_gesture(action));
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool WebWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = request_uri(request);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (uri.rfind("data:", 0) == 0) {
    downloads_->saw_data_navigation(uri, gesture);
  }
  const NavigationDecision verdict =
      allow_navigation(desktop_.state.service_url, std::string_view(uri));
  if (verdict.allow) {
    // A frame of another site may send the window to about:blank after a
    // click inside it, and the document that replaced ours would be its
    // own. Such a gesture went to that frame: the page told us where the
    // focus was when the input came.
    if (gesture && uri.rfind("about:", 0) == 0 && (!focus_.known || focus_.in_foreign_frame)) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return true;
    }
    return false;
  }
  // WebKit cannot tell here whether a frame or the page navigates. A foreign
  // http(s) load goes on: in a frame it loads in place, while at the top
  // level the boundary rules stop it before it is sent, and its hand-out
  // follows from that failure, decided by who asked for it.
  if (is_web_url(uri)) {
    foreign_navigations_.push_back({uri,
                                    {request_referrer(request), gesture},
                                    webkit_navigation_action_is_redirect(action) != FALSE});
    if (foreign_navigations_.size() > kRememberedNavigations) foreign_navigations_.pop_front();
    return false;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  hand_out_on_input(verdict, gesture);
  return true;
}

void WebWindow::check_input_target(std::optional<std::pair<double, double>> point) {
  // True when the input goes into a frame whose document we cannot reach:
  // one of another origin. A press goes where it points, a key where the
  // focus is. Run in our isolated world, so the page cannot change the
  // answer; the page answers before it acts on the input itself.
  static constexpr char kTargetInForeignFrame[] =
      "(function(x,y){var d=document;for(var i=0;i<32;i++){"
      "var e=x===null?d.activeElement:d.elementFromPoint(x,y);"
      "if(!e||(e.tagName!=='IFRAME'&&e.tagName!=='FRAME'))return false;"
      "var inner=null;try{inner=e.contentDocument;}catch(q){}"
      "if(!inner)return true;"
      "if(x!==null){var r=e.getBoundingClientRect();x-=r.left+e.clientLeft;y-=r.top+e.clientTop;}"
      "d=inner;}return true;})";
  std::string script = kTargetInForeignFrame;
  if (point) {
    // The page's CSS pixels: the view's pixels over the page zoom.
    const double zoom = webkit_web_view_get_zoom_level(view_);
    script += "(" + std::to_string(point->first / zoom) + "," +
              std::to_string(point->second / zoom) + ")";
  } else {
    script += "(null,null)";
  }
  focus_.known = false;
  const unsigned long long check = ++focus_.checks;
  struct Pending {
    WebWindow* window;
    unsigned long long check;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kBridgeWorld, nullptr, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Pending> pending = CallbackBox<Pending>::take(data);
        GError* raw_error = nullptr;
        auto value = GRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        FocusCheck& focus = pending->window->focus_;
        if (pending->check != focus.checks) return;  // a later input asked again
        focus.known = true;
        focus.in_foreign_frame =
            !(value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get()));
      },
      CallbackBox<Pending>::make({this, check}));
}

void WebWindow::hand_out_on_input(const NavigationDecision& verdict, bool user_gesture) {
  if (!verdict.open_externally_url) return;
  if (!input_gate_.take(user_gesture)) return;
  carry_out(verdict, desktop_.opener);
}

void WebWindow::blocked_at_top_level(const std::string& failing_uri) {
  const url::Url& service = desktop_.state.service_url;
  // A page of ours whose load was redirected elsewhere: the redirect target
  // was stopped before it was requested, and goes out as the service's own
  // link would.
  if (is_own_document(service, failing_uri)) {
    for (auto it = foreign_navigations_.rbegin(); it != foreign_navigations_.rend(); ++it) {
      if (!it->redirect) continue;
      const std::string target = it->uri;
      foreign_navigations_.clear();
      carry_out(allow_navigation(service, std::string_view(target)), desktop_.opener);
      return;
    }
    return;
  }
  NavigationInitiator initiator;
  for (auto it = foreign_navigations_.rbegin(); it != foreign_navigations_.rend(); ++it) {
    if (it->uri == failing_uri) {
      initiator = it->initiator;
      foreign_navigations_.erase(std::next(it).base());
      break;
    }
  }
  if (!hand_out_top_level(service, initiator, input_gate_)) return;
  carry_out(allow_navigation(service, std::string_view(failing_uri)), desktop_.opener);
}

bool WebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* raw_uri = webkit_uri_request_get_uri(request);
  const std::string uri = raw_uri != nullptr ? raw_uri : "";
  const NavigationDecision verdict =
      allow_navigation(desktop_.state.service_url, std::string_view(uri));
  if (verdict.allow) return false;  // default handling (display or download)
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  carry_out(verdict, desktop_.opener);
  return true;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open(): decided like any new-window request. We never open a
  // window of our own, so even an allowed blob: request opens nothing here.
  // WebKit lets a script open one only within a user's activation.
  auto* self = static_cast<WebWindow*>(data);
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  self->hand_out_on_input(decide_new_window(std::string_view(uri)),
                          webkit_navigation_action_is_user_gesture(action));
  return nullptr;
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                   GError* error, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event != WEBKIT_LOAD_STARTED || failing_uri == nullptr) return FALSE;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentRules)) {
    // The boundary rules stopped a top-level load before anything was sent.
    self->blocked_at_top_level(failing_uri);
    return TRUE;  // the window keeps its page, no error page
  }
  // Without the rules (they could not be compiled), a page of another site
  // that does not answer never reaches the response decision. It goes to the
  // browser all the same, and the window keeps its page.
  if (!is_web_url(failing_uri)) return FALSE;
  if (error != nullptr &&
      (error->domain == WEBKIT_POLICY_ERROR ||
       g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))) {
    return FALSE;  // refused by us (and handed out then) or stopped
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      (error != nullptr && error->domain == WEBKIT_PLUGIN_ERROR)) {
    return FALSE;
  }
  const url::Url& service = self->desktop_.state.service_url;
  // A page of the service that got no answer: the offline card instead of
  // WebKit's error page, whatever asked for the page, and the card comes
  // back here by itself.
  if (auto offline_page = offline_page_after_failed_load(service, failing_uri)) {
    webkit_web_view_load_uri(self->view_, offline_page->c_str());
    return TRUE;
  }
  const NavigationDecision verdict = allow_navigation(service, std::string_view(failing_uri));
  if (verdict.allow) return FALSE;
  carry_out(verdict, self->desktop_.opener);
  return TRUE;
}

}  // namespace quorvel::gtk
