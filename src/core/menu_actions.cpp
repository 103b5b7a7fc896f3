#include "core/menu_actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/desktop.h"
#include "core/navigation.h"
#include "core/page_commands.h"
#include "core/reload_check.h"

namespace quorvel {

namespace {

constexpr std::array<double, 9> kZoomSteps = {0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};
constexpr int kZoomResetPosition = 4;
constexpr double kZoomTolerance = 0.001;

bool is_page_command(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kCommands = {
      "new-tab", "search", "upload", "close-tab", "next-tab", "prev-tab", "shortcuts"};
  if (std::find(kCommands.begin(), kCommands.end(), id) != kCommands.end()) return true;
  return id.size() == 5 && id.starts_with("tab-") && id[4] >= '1' && id[4] <= '9';
}

void start_reload_check(Desktop& desktop) {
  // The handle lives for the whole process, so the detached thread may keep
  // the reference. If no thread can be started the command is dropped.
  try {
    std::thread([&desktop] { reload_with_check(desktop); }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

double next_zoom_factor(double current, int step) {
  if (step == 0) return kZoomSteps[kZoomResetPosition];
  int position = kZoomResetPosition;
  for (int i = 0; i < static_cast<int>(kZoomSteps.size()); ++i) {
    if (std::fabs(kZoomSteps[i] - current) < kZoomTolerance) {
      position = i;
      break;
    }
  }
  position = std::clamp(position + (step > 0 ? 1 : -1), 0, static_cast<int>(kZoomSteps.size()) - 1);
  return kZoomSteps[position];
}

void apply_zoom(Desktop& desktop, int step) {
  std::lock_guard lock(desktop.state.zoom_factor_mutex);
  const double factor = next_zoom_factor(desktop.state.zoom_factor, step);
  desktop.state.zoom_factor = factor;
  desktop.with_main_window([factor](platform::MainWindow& window) { window.set_zoom(factor); });
}

void handle_menu_event(Desktop& desktop, std::string_view id) {
  if (is_page_command(id)) {
    send_page_command(desktop, id, "");
  } else if (id == "print") {
    desktop.with_main_window([](platform::MainWindow& window) { (void)window.print(); });
  } else if (id == "close-window") {
    desktop.with_main_window([](platform::MainWindow& window) { window.request_close(); });
  } else if (id == "reload") {
    start_reload_check(desktop);
  } else if (id == "zoom-in") {
    apply_zoom(desktop, +1);
  } else if (id == "zoom-out") {
    apply_zoom(desktop, -1);
  } else if (id == "zoom-reset") {
    apply_zoom(desktop, 0);
  } else if (id == "settings") {
    open_service_path(desktop, "/dashboard/instellingen");
  } else if (id == "help") {
    open_service_path(desktop, "/dashboard/handleiding");
  } else if (id == "support") {
    open_service_path(desktop, "/dashboard/support");
  } else if (id == "website") {
    open_externally(desktop.opener, desktop.state.service_url);
  } else if (id == "check-updates") {
    if (desktop.check_for_updates_now) desktop.check_for_updates_now();
  }
}

}  // namespace quorvel
