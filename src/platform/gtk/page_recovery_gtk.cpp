#include "platform/gtk/page_recovery_gtk.h"

#include "core/diagnostics.h"
#include "platform/gtk/load_errors_gtk.h"
#include "platform/gtk/navigation_policy_gtk.h"
#include "platform/gtk/uri_request_gtk.h"

namespace quorvel::gtk {

PageRecovery::PageRecovery(WebKitWebView* view, Desktop& desktop,
                           std::chrono::milliseconds response_timeout)
    : view_(view), rules_(desktop.state.service_url), response_timeout_(response_timeout) {
  signals_.emplace_back(view, "web-process-terminated", &PageRecovery::on_web_process_terminated,
                        this);
  signals_.emplace_back(view, "load-changed", &PageRecovery::on_load_changed, this);
  signals_.emplace_back(view, "load-failed", &PageRecovery::on_load_failed, this);
  // After the navigation policy's: a foreign response is refused there first.
  signals_.emplace_back(view, "decide-policy", &PageRecovery::on_decide_policy, this);
}

bool PageRecovery::page_alive() const {
  return !process_ended_ && webkit_web_view_get_is_web_process_responsive(view_);
}

void PageRecovery::go(const std::string& uri) {
  response_timer_.stop();
  load_own_page(view_, uri);
}

void PageRecovery::on_web_process_terminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours, on purpose
  self->process_ended_ = true;
  diagnostics::debug("recovery", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                     ? "web process over its memory limit: loading again"
                                     : "web process ended: loading again");
  // The document the user was on (the view still names it), as a fresh load:
  // the page script and the configuration come with it as with any load.
  self->go(
      self->rules_.after_web_process_ended(view_uri(self->view_), RecoveryRules::Clock::now()));
}

void PageRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A navigation waits for its response so long at most (a redirect goes
      // on with the time that is left). Only a page of the service is given
      // up then; the local page answers at once.
      self->response_timer_.start(self->response_timeout_, [self] { self->no_response_in_time(); });
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A document arrived: a live page holds the view again.
      self->process_ended_ = false;
      self->response_timer_.stop();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->response_timer_.stop();
      break;
  }
}

void PageRecovery::no_response_in_time() {
  diagnostics::debug("recovery", "no response in time: the offline card for a service page");
  // The view names the page it shows until the new one arrives; the main
  // resource is the one on its way.
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
  const char* pending = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
  if (auto card = rules_.after_failed_load(pending != nullptr ? pending : view_uri(view_),
                                           RecoveryRules::Clock::now())) {
    go(*card);
  }
}

gboolean PageRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                      GError* error, gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  // Before or after the page started to arrive: refused, unreachable, cut
  // off. A load stopped or refused on purpose failed nothing.
  if (failing_uri == nullptr || !failed_without_answer(error)) return FALSE;
  auto card = self->rules_.after_failed_load(failing_uri, RecoveryRules::Clock::now());
  if (!card) return FALSE;
  diagnostics::debug("recovery", "a page of the service did not arrive: the offline card");
  // The offline card instead of WebKit's error page, whatever asked for the
  // page; the card comes back here by itself.
  self->go(*card);
  return TRUE;
}

gboolean PageRecovery::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  return static_cast<PageRecovery*>(data)->decide_response(
      WEBKIT_RESPONSE_POLICY_DECISION(decision));
}

bool PageRecovery::decide_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  response_timer_.stop();  // it answered
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
  auto card = rules_.after_response(uri != nullptr ? uri : "", status, RecoveryRules::Clock::now());
  if (!card) return false;
  // The gateway's page is not shown; the card tries the page again later.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  go(*card);
  return true;
}

}  // namespace quorvel::gtk
