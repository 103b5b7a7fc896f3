#pragma once
// What the custom menu items do, by id.

#include <string_view>

namespace quorvel {

struct Desktop;

// The one handler for custom menu items: carries out the action that the
// command table (core/menu_commands.h) gives the id. Called on the main
// thread, never blocks it. An id that is not in the table does nothing.
void handle_menu_event(Desktop& desktop, std::string_view id);

// The page zoom factor after one step from `current`: +1 and -1 move along
// 0.67 0.75 0.8 0.9 1.0 1.1 1.25 1.5 1.75 and stop at the ends, 0 resets to
// 1.0. A factor that is not in the table counts as 1.0.
double next_zoom_factor(double current, int step);

// Applies a zoom step: the new factor is stored even without a main window,
// and re-applied to the web view even when it did not change.
void apply_zoom(Desktop& desktop, int step);

}  // namespace quorvel
