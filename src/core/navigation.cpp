/*
 * Decides where the main window may navigate and what goes to the external opener. Each decision
 * says allow or refuse and, for some refusals, which URL to open outside; carry_out and
 * open_externally act on it for a few schemes only. It also builds the content-blocker rules for
 * top-frame documents, the one-use gate on user gestures, and scripts that open service paths in
 * the page.
 */
#include "core/navigation.h"

#include <nlohmann/json.hpp>

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/permissions.h"
#include "core/ports/external_opener.h"
#include "core/reload_check.h"
#include "core/service_config.h"
#include "core/text.h"

namespace quorvel {

namespace {

NavigationDecision allow() { return {true, std::nullopt}; }
NavigationDecision refuse_and_hand_out(const url::Url& target) { return {false, target.href()}; }
NavigationDecision refuse() { return {false, std::nullopt}; }

bool is_own_url(const url::Url& service_url, const url::Url& target) {
  // A URL with a user name or password is never treated as ours, even on the service's own origin.
  if (target.includes_credentials()) return false;
  if (target.scheme == kLocalScheme) {
    // The local scheme counts only with the host "localhost" and no explicit port.
    return target.host && target.host->serialize() == "localhost" && !target.port;
  }
  if (target.scheme == "blob") {
    // A blob: carries its creator's origin; ours are those of our pages.
    auto inner = url::parse(target.opaque_path);
    // The inner URL is checked by the same rules, so "blob:" plus the service origin is ours; a
    // blob nested inside a blob is refused.
    return inner && inner->scheme != "blob" && is_own_url(service_url, inner.value());
  }
  return url::same_origin(service_url, target);
}

// A regular expression (WebKit's content-blocker subset) that matches the
// text exactly.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Example: "a.b" becomes "a\.b", so the dot matches only a dot.
    if (std::string_view(".\\+*?[](){}|^$").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

NavigationDecision allow_navigation(const url::Url& service_url, const url::Url& target) {
  // The checks run in this order: any local-scheme URL, the service origin, own blobs, then data:
  // and about:, which load in place. Every other URL, mailto: and file: included, is refused and
  // offered to the opener, where open_externally drops the schemes it does not open.
  if (target.scheme == kLocalScheme) return allow();
  if (url::same_origin(service_url, target)) return allow();
  if (target.scheme == "blob") return is_own_url(service_url, target) ? allow() : refuse();
  if (target.scheme == "data" || target.scheme == "about") return allow();
  return refuse_and_hand_out(target);
}

NavigationDecision allow_navigation(const url::Url& service_url, std::string_view target_uri) {
  auto target = url::parse(target_uri);
  // An unparseable URL is refused without being handed out.
  if (!target) return refuse();
  return allow_navigation(service_url, target.value());
}

NavigationDecision decide_new_window(const url::Url& target) {
  // A new window is allowed only for blob: URLs, whatever their origin; every other target is
  // refused and handed out.
  if (target.scheme == "blob") return allow();
  return refuse_and_hand_out(target);
}

NavigationDecision decide_new_window(std::string_view target_uri) {
  auto target = url::parse(target_uri);
  if (!target) return refuse();
  return decide_new_window(target.value());
}

std::optional<std::string> offline_page_after_failed_load(const url::Url& service_url,
                                                          std::string_view failing_uri) {
  auto failing = url::parse(failing_uri);
  // Only a failed load of the service's own origin leads to the offline page; a failed foreign
  // load gets nothing.
  if (!failing || !url::same_origin(service_url, failing.value())) return std::nullopt;
  return offline_page_url(return_target(service_url, failing_uri));
}

bool is_own_document(const url::Url& service_url, std::string_view uri) {
  auto target = url::parse(uri);
  return target && is_own_url(service_url, target.value());
}

std::string top_level_boundary_rules(const url::Url& service_url) {
  using nlohmann::json;
  const std::string service = regex_literal(origin_string(service_url));
  const std::string local = regex_literal(kLocalOrigin);
  json rules = json::array();
  // Every top-frame document is blocked first. Each exception after it uses ignore-previous-rules,
  // which lifts only earlier rules, so this order must be kept.
  rules.push_back({{"trigger",
                    {{"url-filter", ".*"},
                     {"resource-type", json::array({"document"})},
                     {"load-context", json::array({"top-frame"})}}},
                   {"action", {{"type", "block"}}}});
  // The content-blocker syntax has no alternatives: one exception a rule.
  // An origin is followed by the path (or query, fragment) of the URL, so a
  // longer host or another port never matches. The local origin also stands
  // alone: its scheme has no path of its own, and "qvapp://localhost" is the
  // same page as "qvapp://localhost/" everywhere else.
  for (const std::string& own : {"^" + service + "[/?#]", "^" + local + "[/?#]", "^" + local + "$",
                                 "^blob:" + service + "[/?#]", "^blob:" + local + "[/?#]",
                                 std::string("^about:"), std::string("^data:")}) {
    rules.push_back(
        {{"trigger", {{"url-filter", own}}}, {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

bool UserInputGate::take(bool user_gesture) {
  // A gesture counts once per value of inputs_: after a successful take, used_ equals inputs_, and
  // every further take fails until inputs_ changes.
  if (!user_gesture || used_ == inputs_) return false;
  used_ = inputs_;
  return true;
}

bool hand_out_top_level(const url::Url& service_url, const NavigationInitiator& initiator,
                        UserInputGate& gate) {
  // A navigation asked for by one of our documents is handed out without using up the gesture.
  if (!initiator.referrer.empty() && is_own_document(service_url, initiator.referrer)) {
    return true;
  }
  return gate.take(initiator.user_gesture);
}

bool may_come_from_foreign_frame(const url::Url& service_url, const url::Url& target,
                                 const KeptNavigation& navigation) {
  // Redirects, history loads and shell loads are never taken as coming from a foreign frame; with
  // a referrer, the referrer's origin decides.
  if (navigation.redirect || navigation.history || navigation.shell_load) return false;
  if (!navigation.referrer.empty()) return !is_own_document(service_url, navigation.referrer);
  const bool cross_site_from_a_frame = target.scheme == "about" || target.scheme == "data";
  // Without a referrer, about: and data: targets go by foreign_frame_input, and all others by
  // foreign_frames.
  return cross_site_from_a_frame ? navigation.foreign_frame_input : navigation.foreign_frames;
}

bool hand_out_redirect(const url::Url& service_url, const NavigationInitiator& initiator) {
  // Unlike hand_out_top_level, there is no gesture fallback: without our own referrer, a redirect
  // is never handed out.
  return !initiator.referrer.empty() && is_own_document(service_url, initiator.referrer);
}

bool download_admitted(const url::Url& service_url, std::string_view download_uri,
                       std::string_view referrer, bool data_user_gesture) {
  auto target = url::parse(download_uri);
  if (!target) return false;
  // An empty referrer does not refuse; a foreign one always does, before the target is looked at.
  if (!referrer.empty() && !is_own_document(service_url, referrer)) return false;
  if (target->scheme == "data") return data_user_gesture;
  return is_own_url(service_url, target.value());
}

void open_externally(platform::ExternalOpener& opener, const url::Url& target) {
  const std::string& s = target.scheme;
  // Only http, https, mailto and tel reach the opener; any other scheme is dropped without notice.
  if (s == "http" || s == "https" || s == "mailto" || s == "tel") opener.open(target.href());
}

void open_externally(platform::ExternalOpener& opener, std::string_view target_uri) {
  auto target = url::parse(target_uri);
  if (target) open_externally(opener, target.value());
}

void carry_out(const NavigationDecision& decision, platform::ExternalOpener& opener) {
  if (!decision.allow && decision.open_externally_url) {
    open_externally(opener, *decision.open_externally_url);
  }
}

std::string open_path_script(std::string_view path, std::string_view origin) {
  std::string script =
      "(function(p,o){if(window.__qvDesktopBridge){window.dispatchEvent(new "
      "CustomEvent('qv:desktop-open',{detail:p}));}else{location.assign(o+p);}})(";
  // Path and origin go in through json_string_literal as the function's two arguments, p and o,
  // rather than being pasted into the code.
  script.append(json_string_literal(path));
  script.append(",");
  script.append(json_string_literal(origin));
  script.append(")");
  return script;
}

std::string own_page_only(std::string_view script, std::string_view service_origin) {
  std::string guarded = "if(location.origin===";
  guarded.append(json_string_literal(service_origin));
  guarded.append("||location.href.indexOf(");
  // The trailing "/" keeps a longer host that merely starts with the local origin's text from
  // passing the check.
  guarded.append(json_string_literal(std::string(kLocalOrigin) + "/"));
  guarded.append(")===0){");
  guarded.append(script);
  guarded.append("}");
  return guarded;
}

void open_service_path(Desktop& desktop, std::string_view path) {
  auto checked = checked_app_path(path);
  // A path that checked_app_path rejects opens nothing, and the window is not presented either.
  if (!checked) return;
  const std::string origin = origin_string(desktop.state.service_url);
  std::string script = own_page_only(open_path_script(*checked, origin), origin);
  desktop.with_main_window(
      [script = std::move(script), target = origin + *checked](platform::MainWindow& window) {
        window.present();
        if (window.shows_own_page()) {
          window.evaluate_script(script);
        } else {
          // Someone else's document never receives our paths; the window goes
          // back to the service instead.
          window.load_uri(target);
        }
      });
}

}  // namespace quorvel
