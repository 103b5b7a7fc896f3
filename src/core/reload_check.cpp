/*
 * Carries out the reload command. A worker probes the service's host and port, then posts the
 * verdict back to the main thread. There finish_reload either reloads from the service a window
 * without a live page of ours, restarts the waiting offline card, sends the reload page command,
 * or goes to the offline page. The helpers derive the probe's host and port, and the offline
 * page's return target, from the service URL.
 */
#include "core/reload_check.h"

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/page_commands.h"
#include "core/page_recovery.h"
#include "core/service_config.h"

namespace quorvel {

namespace {

// On the main thread, with the probe's answer.
void finish_reload(Desktop& desktop, bool reachable) {
  if (reachable) {
    if (desktop.main_window != nullptr && !desktop.main_window->shows_own_page()) {
      // No live page of ours to ask (its process ended, or someone else's
      // document): the service page the window stood for, loaded afresh.
      desktop.main_window->load_uri(
          origin_string(desktop.state.service_url) +
          shown_page_target(desktop.state.service_url, desktop.main_window->current_uri()));
      return;
    }
    if (desktop.main_window != nullptr &&
        is_waiting_offline_page(desktop.main_window->current_uri())) {
      // The card that waits for its timer: the user asks to try now.
      desktop.main_window->load_uri(offline_page_url(
          shown_page_target(desktop.state.service_url, desktop.main_window->current_uri())));
      return;
    }
    send_page_command(desktop, "reload", "location.reload();");
    return;
  }
  // A window that already shows the local offline page is not of the service origin, so its new
  // target is kStartPath.
  if (desktop.main_window == nullptr) return;
  const std::string target = offline_page_url(
      return_target(desktop.state.service_url, desktop.main_window->current_uri()));
  desktop.main_window->load_uri(target);
}

}  // namespace

std::optional<std::string> probe_host(const url::Url& service) {
  if (!service.host || service.host->kind == url::HostKind::Empty) return std::nullopt;
  std::string host = service.host->serialize();
  // serialize brackets an IPv6 host, as in "[::1]"; the resolver takes "::1".
  if (service.host->kind == url::HostKind::IPv6 && host.size() >= 2) {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

std::uint16_t probe_port(const url::Url& service) {
  if (service.port) return *service.port;
  if (auto port = url::default_port(service.scheme)) return *port;
  // Reached only for a scheme without a known default port.
  return 443;
}

std::string return_target(const url::Url& service, std::string_view current_uri) {
  auto current = url::parse(current_uri);
  // An unparseable URI, or one of another origin (the local page included), leads to kStartPath.
  if (!current || !url::same_origin(service, current.value())) return std::string(kStartPath);
  std::string target = current->pathname();
  if (current->query) {
    target += '?';
    target += *current->query;
  }
  return target;
}

std::string offline_page_url(std::string_view return_target) {
  return std::string(kLocalOrigin) + "/index.html?offline=1&to=" +
         url::percent_encode(return_target, url::EncodeSet::FormUrlencoded);
}

void reload_with_check(Desktop& desktop) {
  desktop.workers.start([&desktop](std::stop_token stop) {
    const url::Url& service = desktop.state.service_url;
    auto host = probe_host(service);
    // No host, or no probe, counts as unreachable, so the offline page is shown.
    const bool reachable = host && desktop.service_probe != nullptr &&
                           desktop.service_probe->reachable(
                               service.scheme, *host, probe_port(service), kConnectTimeout, stop);
    // After a stop nothing is posted, so desktop is not touched from this thread again.
    if (stop.stop_requested()) return;
    desktop.post([&desktop, reachable] { finish_reload(desktop, reachable); });
  });
}

}  // namespace quorvel
