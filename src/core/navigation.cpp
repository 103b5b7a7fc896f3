#include "core/navigation.h"

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/service_config.h"
#include "core/text.h"
#include "platform/external_opener.h"

namespace quorvel {

namespace {

NavigationDecision allow() { return {true, std::nullopt}; }
NavigationDecision refuse_and_hand_out(const url::Url& target) { return {false, target.href()}; }
NavigationDecision refuse() { return {false, std::nullopt}; }

}  // namespace

NavigationDecision allow_navigation(const url::Url& service_url, const url::Url& target) {
  if (target.scheme == kLocalScheme) return allow();
  if (url::same_origin(service_url, target)) return allow();
  if (target.scheme == "blob" || target.scheme == "data" || target.scheme == "about") {
    return allow();
  }
  return refuse_and_hand_out(target);
}

NavigationDecision allow_navigation(const url::Url& service_url, std::string_view target_uri) {
  auto target = url::parse(target_uri);
  if (!target) return refuse();
  return allow_navigation(service_url, target.value());
}

NavigationDecision decide_new_window(const url::Url& target) {
  if (target.scheme == "blob") return allow();
  return refuse_and_hand_out(target);
}

NavigationDecision decide_new_window(std::string_view target_uri) {
  auto target = url::parse(target_uri);
  if (!target) return refuse();
  return decide_new_window(target.value());
}

void open_externally(platform::ExternalOpener& opener, const url::Url& target) {
  const std::string& s = target.scheme;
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
  script.append(json_string_literal(path));
  script.append(",");
  script.append(json_string_literal(origin));
  script.append(")");
  return script;
}

void open_service_path(Desktop& desktop, std::string_view path) {
  auto checked = checked_app_path(path);
  if (!checked) return;
  std::string script = open_path_script(*checked, origin_string(desktop.state.service_url));
  desktop.with_main_window([script = std::move(script)](platform::MainWindow& window) {
    window.present();
    window.evaluate_script(script);
  });
}

}  // namespace quorvel
