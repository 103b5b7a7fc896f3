/*
 * Carries out custom menu items by looking their id up in the command table and switching on its
 * action. Zoom steps read and write desktop.state.zoom_factor under its mutex, then pass the new
 * factor to the main window when there is one.
 */
#include "core/menu_actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "core/desktop.h"
#include "core/diagnostics.h"
#include "core/menu_commands.h"
#include "core/navigation.h"
#include "core/page_commands.h"
#include "core/reload_check.h"

namespace quorvel {

namespace {

// The position of 1.0 in this table must stay equal to kZoomResetPosition.
constexpr std::array<double, 9> kZoomSteps = {0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};
constexpr int kZoomResetPosition = 4;
// Factors are matched within a tolerance, so a factor that differs from the table's literal by
// rounding still finds its step.
constexpr double kZoomTolerance = 0.001;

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
  // Only the sign of step counts: from 1.1, both +1 and +3 give 1.25. From 1.75, +1 stays at 1.75.
  // An unknown 1.3 starts from 1.0, so +1 gives 1.1.
  position = std::clamp(position + (step > 0 ? 1 : -1), 0, static_cast<int>(kZoomSteps.size()) - 1);
  return kZoomSteps[position];
}

void apply_zoom(Desktop& desktop, int step) {
  // The lock spans read, step and write, so two zoom steps at once cannot both start from the same
  // old factor.
  std::lock_guard lock(desktop.state.zoom_factor_mutex);
  const double factor = next_zoom_factor(desktop.state.zoom_factor, step);
  desktop.state.zoom_factor = factor;
  desktop.with_main_window([factor](platform::MainWindow& window) { window.set_zoom(factor); });
}

void handle_menu_event(Desktop& desktop, std::string_view id) {
  const MenuCommand* command = find_menu_command(id);
  if (command == nullptr) return;
  switch (command->action) {
    case MenuAction::page_command:
      // A page command passes the menu id itself with an empty argument.
      send_page_command(desktop, id, "");
      break;
    case MenuAction::print:
      desktop.with_main_window([](platform::MainWindow& window) {
        if (auto printed = window.print(); !printed) {
          diagnostics::debug("menu", "print: " + printed.error().message);
        }
      });
      break;
    case MenuAction::close_window:
      desktop.with_main_window([](platform::MainWindow& window) { window.request_close(); });
      break;
    case MenuAction::reload:
      reload_with_check(desktop);
      break;
    case MenuAction::zoom_in:
      apply_zoom(desktop, +1);
      break;
    case MenuAction::zoom_out:
      apply_zoom(desktop, -1);
      break;
    case MenuAction::zoom_reset:
      apply_zoom(desktop, 0);
      break;
    case MenuAction::open_settings:
      open_service_path(desktop, "/dashboard/instellingen");
      break;
    case MenuAction::open_help:
      open_service_path(desktop, "/dashboard/handleiding");
      break;
    case MenuAction::open_support:
      open_service_path(desktop, "/dashboard/support");
      break;
    case MenuAction::open_website:
      open_externally(desktop.opener, desktop.state.service_url);
      break;
    case MenuAction::check_updates:
      // With no update callback set, the item does nothing.
      if (desktop.check_for_updates_now) desktop.check_for_updates_now();
      break;
  }
}

}  // namespace quorvel
