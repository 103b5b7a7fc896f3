#include "platform/gtk/navigation_policy_gtk.h"

#include "core/build_config.h"
#include "core/diagnostics.h"
#include "core/service_config.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/input_target_gtk.h"
#include "platform/gtk/load_errors_gtk.h"
#include "platform/gtk/uri_request_gtk.h"

namespace quorvel::gtk {

namespace {
constexpr const char* kBoundaryRulesId = "navigation-boundary";
// Where a view's policy is found by load_own_page.
constexpr const char* kPolicyKey = "quorvel-navigation-policy";

std::string normalised(const std::string& uri) {
  auto parsed = url::parse(uri);
  return parsed ? parsed->href() : uri;
}

// The scheme and origin of a URL, for diagnostics (never its path or query).
std::string origin_for_log(const std::string& uri) {
  auto parsed = url::parse(uri);
  if (!parsed) return "an unparsable URL";
  if (parsed->scheme == "http" || parsed->scheme == "https") return origin_string(parsed.value());
  return parsed->scheme + ":";
}
}  // namespace

void load_own_page(WebKitWebView* view, const std::string& uri) {
  if (auto* policy =
          static_cast<NavigationPolicy*>(g_object_get_data(G_OBJECT(view), kPolicyKey))) {
    policy->expect_load(uri);
  }
  webkit_web_view_load_uri(view, uri.c_str());
}

void NavigationPolicy::expect_load(const std::string& uri) { expected_load_ = normalised(uri); }

NavigationPolicy::NavigationPolicy(WebKitWebView* view, WebKitUserContentManager* content_manager,
                                   Desktop& desktop, InputTarget& input,
                                   WebViewDownloads& downloads)
    : desktop_(desktop),
      input_(input),
      downloads_(downloads),
      content_manager_(GRef<WebKitUserContentManager>::retain(content_manager)),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())),
      drops_(view, desktop.state.service_url) {
  g_object_set_data(G_OBJECT(view), kPolicyKey, this);
  // A page restored from the back/forward cache brings its frames back
  // without loading them, and the policy would not know that a frame of
  // another site is in it. Pages are loaded again instead.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
  view_ = view;
  signals_.emplace_back(view, "decide-policy", &NavigationPolicy::on_decide_policy, this);
  signals_.emplace_back(view, "load-changed", &NavigationPolicy::on_load_changed, this);
  signals_.emplace_back(view, "create", &NavigationPolicy::on_create, this);
  signals_.emplace_back(view, "load-failed", &NavigationPolicy::on_load_failed, this);
  install_boundary_rules(content_manager);
}

NavigationPolicy::~NavigationPolicy() {
  g_object_set_data(G_OBJECT(view_), kPolicyKey, nullptr);
  g_cancellable_cancel(cancellable_.get());
  signals_.clear();
}

void NavigationPolicy::install_boundary_rules(WebKitUserContentManager* content_manager) {
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), std::string(kBundleId).c_str(),
                                   "content-rules", nullptr));
  auto store =
      GRef<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.get()));
  const std::string rules = top_level_boundary_rules(desktop_.state.service_url);
  auto bytes = GOwned<GBytes, g_bytes_unref>(g_bytes_new(rules.data(), rules.size()));
  webkit_user_content_filter_store_save(
      store.get(), kBoundaryRulesId, bytes.get(), cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorOut error;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, error.out());
        if (filter == nullptr) {
          // Cancelled with the window (touch nothing), or not writable: the
          // load failures still hand foreign pages out.
          if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            diagnostics::debug("navigation", std::string("boundary rules not compiled: ") +
                                                 (error ? error->message : "unknown error"));
          }
          return;
        }
        // The manager is held by the policy, which outlives this unless the
        // save was cancelled above.
        auto* manager = static_cast<WebKitUserContentManager*>(data);
        webkit_user_content_manager_add_filter(manager, filter);
        webkit_user_content_filter_unref(filter);
      },
      content_manager);
}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<NavigationPolicy*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return self->decide_new_window(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

bool NavigationPolicy::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = request_uri(request);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  if (!redirect) {
    if (auto dropped = drops_.take_dropped(uri)) return decide_drop(decision, uri, *dropped);
  }
  if (uri.rfind("data:", 0) == 0 || uri.rfind("blob:", 0) == 0) {
    // A download of it is the user's only on their input in one of our
    // documents, never on a gesture in a frame of another site.
    downloads_.saw_navigation(uri, gesture && !input_.last_input_may_be_foreign());
  }
  const url::Url& service = desktop_.state.service_url;
  const NavigationDecision verdict = allow_navigation(service, std::string_view(uri));
  if (verdict.allow) {
    const bool shell_load = !redirect && expected_load_ && *expected_load_ == normalised(uri);
    if (shell_load) expected_load_.reset();
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    const KeptNavigation kept{request_referrer(request),
                              redirect,
                              type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                                  type == WEBKIT_NAVIGATION_TYPE_RELOAD ||
                                  type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED,
                              shell_load,
                              foreign_frames_,
                              input_.foreign_frame_had_input()};
    auto target = url::parse(uri);
    if (!target || !may_come_from_foreign_frame(service, target.value(), kept)) return false;
    // WebKit cannot tell whether the page or a frame navigates, so this
    // also holds for a foreign frame's own frames. A frame of another site
    // never changes the window's document: with its own input at this very
    // moment the page goes to the browser, once, and otherwise nowhere.
    diagnostics::debug("navigation", "navigation to " + origin_for_log(uri) +
                                         " that a foreign frame may have asked for refused");
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    if (gesture && input_.last_input_may_be_foreign()) {
      hand_out_on_input({false, uri}, gesture);
    }
    return true;
  }
  // WebKit cannot tell here whether a frame or the page navigates. A foreign
  // http(s) load goes on: in a frame it loads in place, while at the top
  // level the boundary rules stop it before it is sent, and its hand-out
  // follows from that failure, decided by who asked for it.
  if (is_web_url(uri)) {
    foreign_navigations_.remember({uri, {request_referrer(request), gesture}, redirect});
    return false;
  }
  diagnostics::debug("navigation", "navigation to a scheme outside the window refused");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  hand_out_on_input(verdict, gesture);
  return true;
}

bool NavigationPolicy::decide_drop(WebKitNavigationPolicyDecision* decision, const std::string& uri,
                                   DropAction action) {
  switch (action) {
    case DropAction::open_in_window:
      return false;
    case DropAction::hand_out:
      // The drop is the user's own input, and it is used up here.
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      open_externally(desktop_.opener, uri);
      return true;
    case DropAction::refuse:
      break;
  }
  diagnostics::debug("navigation", "dropped link to " + origin_for_log(uri) + " refused");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

bool NavigationPolicy::decide_new_window(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  const NavigationDecision verdict = quorvel::decide_new_window(std::string_view(uri));
  if (verdict.allow) return false;  // the web view's own handling
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  hand_out_on_input(verdict, webkit_navigation_action_is_user_gesture(action));
  return true;
}

bool NavigationPolicy::decide_response(WebKitResponsePolicyDecision* decision) {
  const std::string uri = request_uri(webkit_response_policy_decision_get_request(decision));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    // A frame's document: one of another site makes every navigation
    // without a Referer of ours suspect until the window's document changes.
    if (is_web_url(uri) && !is_own_document(desktop_.state.service_url, uri)) {
      foreign_frames_ = true;
    }
    return downloads_.refuse_frame_download(decision);
  }
  const NavigationDecision verdict =
      allow_navigation(desktop_.state.service_url, std::string_view(uri));
  if (verdict.allow) return false;  // default handling (display or download)
  diagnostics::debug("navigation", "foreign response at the top level refused");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  carry_out(verdict, desktop_.opener);
  return true;
}

GtkWidget* NavigationPolicy::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer data) {
  // window.open(): decided like any new-window request. We never open a
  // window of our own, so even an allowed blob: request opens nothing here.
  // WebKit lets a script open one only within a user's activation.
  auto* self = static_cast<NavigationPolicy*>(data);
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  self->hand_out_on_input(quorvel::decide_new_window(std::string_view(uri)),
                          webkit_navigation_action_is_user_gesture(action));
  return nullptr;
}

void NavigationPolicy::hand_out_on_input(const NavigationDecision& verdict, bool user_gesture) {
  if (!verdict.open_externally_url) return;
  if (!input_.gate().take(user_gesture)) {
    diagnostics::debug("navigation", "hand-out without a user's input refused");
    return;
  }
  carry_out(verdict, desktop_.opener);
}

void NavigationPolicy::blocked_at_top_level(const std::string& failing_uri) {
  const url::Url& service = desktop_.state.service_url;
  // A page of ours whose load was redirected elsewhere: the redirect target
  // was stopped before it was requested, and goes out as the service's own
  // link would.
  if (is_own_document(service, failing_uri)) {
    if (auto redirect = foreign_navigations_.take_latest_redirect()) {
      if (!hand_out_redirect(service, redirect->initiator)) {
        diagnostics::debug("navigation", "redirect that no page of ours asked for not handed out");
        return;
      }
      carry_out(allow_navigation(service, std::string_view(redirect->uri)), desktop_.opener);
    }
    return;
  }
  const NavigationInitiator initiator = foreign_navigations_.take_initiator(failing_uri);
  if (!hand_out_top_level(service, initiator, input_.gate())) {
    diagnostics::debug("navigation", "foreign top-level navigation without a user's input refused");
    return;
  }
  carry_out(allow_navigation(service, std::string_view(failing_uri)), desktop_.opener);
}

void NavigationPolicy::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<NavigationPolicy*>(data);
  // A new document in the window: its frames are still to come.
  self->foreign_frames_ = false;
  self->expected_load_.reset();
  self->input_.document_changed();
}

gboolean NavigationPolicy::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri,
                                          GError* error, gpointer data) {
  auto* self = static_cast<NavigationPolicy*>(data);
  if (event != WEBKIT_LOAD_STARTED || failing_uri == nullptr) return FALSE;
  if (blocked_by_content_rules(error)) {
    // The boundary rules stopped a top-level load before anything was sent.
    self->blocked_at_top_level(failing_uri);
    return TRUE;  // the window keeps its page, no error page
  }
  // Without the rules (they could not be compiled), a page of another site
  // that does not answer never reaches the response decision. It goes to the
  // browser all the same, and the window keeps its page. The service's own
  // pages are left to the page recovery.
  if (!is_web_url(failing_uri) || !failed_without_answer(error)) return FALSE;
  const NavigationDecision verdict =
      allow_navigation(self->desktop_.state.service_url, std::string_view(failing_uri));
  if (verdict.allow) return FALSE;
  carry_out(verdict, self->desktop_.opener);
  return TRUE;
}

}  // namespace quorvel::gtk
