#pragma once
// The main window's default and minimum size, fitted to the screens: a small
// screen, or a large one at a high scale factor, has less room than the
// window's usual size, and a window larger than its screen puts its title bar
// out of reach.

#include <span>

#include "core/window_state.h"

namespace quorvel {

inline constexpr int kDefaultWindowWidth = 1360;
inline constexpr int kDefaultWindowHeight = 860;

struct WindowSizes {
  int default_width = kDefaultWindowWidth;
  int default_height = kDefaultWindowHeight;
  int min_width = kMinWindowWidth;
  int min_height = kMinWindowHeight;
};

// `primary` is the work area a new window opens on, `all` every monitor's
// work area (in the toolkit's logical pixels). The default size leaves a tenth
// of the primary work area for the window frame and some desktop around it;
// the minimum fits a fifth inside the smallest work area, so the window can
// go to any monitor, and never exceeds the default. Without work areas the
// usual sizes stand.
WindowSizes fit_window_sizes(const ScreenRect* primary, std::span<const ScreenRect> all);

}  // namespace quorvel
