#include "core/reload_check.h"

#include <future>
#include <memory>

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/page_commands.h"

namespace quorvel {

namespace {

// Asks the main thread for the URL the main window shows and waits for the
// answer; nothing when there is no main window.
std::optional<std::string> current_main_window_uri(Desktop& desktop) {
  auto read = [&desktop]() -> std::optional<std::string> {
    if (desktop.main_window == nullptr) return std::nullopt;
    return desktop.main_window->current_uri();
  };
  if (desktop.main_thread.is_main_thread()) return read();

  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  // Only the task owns the promise: a task dropped unrun breaks it, which ends
  // the wait below instead of blocking this thread for good.
  desktop.main_thread.post([answer = std::move(answer), read] { answer->set_value(read()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The main loop dropped the request without running it (shutting down).
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> probe_host(const url::Url& service) {
  if (!service.host || service.host->kind == url::HostKind::Empty) return std::nullopt;
  std::string host = service.host->serialize();
  if (service.host->kind == url::HostKind::IPv6 && host.size() >= 2) {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

std::uint16_t probe_port(const url::Url& service) {
  if (service.port) return *service.port;
  if (auto port = url::default_port(service.scheme)) return *port;
  return 443;
}

std::string return_target(const url::Url& service, std::string_view current_uri) {
  auto current = url::parse(current_uri);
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
  const url::Url& service = desktop.state.service_url;
  if (auto host = probe_host(service);
      host && desktop.service_probe != nullptr &&
      desktop.service_probe->reachable(service.scheme, *host, probe_port(service),
                                       kConnectTimeout)) {
    send_page_command(desktop, "reload", "location.reload();");
    return;
  }

  auto current = current_main_window_uri(desktop);
  if (!current) return;
  desktop.with_main_window([target = offline_page_url(return_target(service, *current))](
                               platform::MainWindow& window) { window.load_uri(target); });
}

}  // namespace quorvel
