/*
 * Turns quorvel and quorvel-dev links into service paths and routes opened links, second launches
 * and notification clicks. Each of these ends either in open_service_path or in presenting the
 * main window through Desktop::with_main_window. Notification clicks consume their target from
 * AppState's notification_targets under its mutex, the same table the notify command fills.
 */
#include "core/deep_links.h"

#include <mutex>

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/diagnostics.h"
#include "core/navigation.h"
#include "core/service_config.h"

namespace quorvel {

namespace {

void present_main_window(Desktop& desktop) {
  desktop.with_main_window([](platform::MainWindow& window) { window.present(); });
}

}  // namespace

std::optional<std::string> deep_link_path(const url::Url& link) {
  if (link.scheme != kDeepLinkScheme && link.scheme != kDevDeepLinkScheme) return std::nullopt;

  std::string p = "/";
  if (link.host) p += link.host->serialize();
  p += link.pathname();

  if (!p.empty() && p.back() == '/') p.pop_back();
  // A link with no host and no path, such as quorvel:, opens the start path.
  if (p.empty()) return std::string(kStartPath);

  // The character after the prefix must be '/', so "/dashboardx" is not under the start path.
  const bool under_start =
      p == kStartPath ||
      (p.size() > kStartPath.size() && p.starts_with(kStartPath) && p[kStartPath.size()] == '/');
  // A path outside the start path opens the start path itself, without the query and without going
  // through checked_app_path.
  if (!under_start) return std::string(kStartPath);

  if (link.query) {
    p += '?';
    p += *link.query;
  }
  return checked_app_path(p);
}

std::optional<std::string> deep_link_path(std::string_view link) {
  auto parsed = url::parse(link);
  if (!parsed) return std::nullopt;
  return deep_link_path(parsed.value());
}

std::string start_path(const std::vector<std::string>& launch_urls) {
  for (const auto& link : launch_urls) {
    // Links that do not map, including unparsable ones, are skipped until one maps.
    if (auto path = deep_link_path(link)) return *path;
  }
  return std::string(kStartPath);
}

void handle_opened_urls(Desktop& desktop, const std::vector<std::string>& urls) {
  for (const auto& link : urls) {
    if (auto path = deep_link_path(link)) {
      open_service_path(desktop, *path);
      // Only the first mapping link is opened; later ones are ignored.
      return;
    }
  }
  // Nothing is opened when no link maps; a log line notes it only when there were links at all.
  if (!urls.empty()) {
    diagnostics::debug("deep-link", "no link opened: none is a quorvel link with a service path");
  }
}

void handle_second_instance(Desktop& desktop) { present_main_window(desktop); }

void handle_notification_click(Desktop& desktop, std::string_view action,
                               std::optional<std::int32_t> id) {
  if (action != "tap") return;
  std::optional<std::string> path;
  if (id) {
    // Only the removal happens under the lock; opening the path posts work to
    // the main window and must not hold it.
    std::lock_guard lock(desktop.state.notification_targets_mutex);
    // Erasing makes each target single-use, so a second click on the same notice only brings the
    // window forward.
    auto& targets = desktop.state.notification_targets;
    if (auto it = targets.find(*id); it != targets.end()) {
      path = std::move(it->second);
      targets.erase(it);
    }
  }
  if (path) {
    open_service_path(desktop, *path);
  } else {
    present_main_window(desktop);
  }
}

std::vector<std::string> launch_operands(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == 0 || options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      // "--" itself is dropped; every argument after it is kept as an operand.
      options_done = true;
    }
  }
  return operands;
}

}  // namespace quorvel
