/*
 * Shrinks the main window's default size to nine tenths of the primary work area, and its minimum
 * to eight tenths of the smallest usable work area, keeping the minimum no larger than the
 * default.
 */
#include "core/window_size.h"

#include <algorithm>

namespace quorvel {

namespace {

// A share of a work area's side, at least one pixel.
int share(int side, int tenths) { return std::max(1, side * tenths / 10); }

}  // namespace

WindowSizes fit_window_sizes(const ScreenRect* primary, std::span<const ScreenRect> all) {
  WindowSizes sizes;
  if (primary != nullptr && primary->width > 0 && primary->height > 0) {
    // E.g. a 1280x720 primary gives a default of 1152 by 648 (1280*9/10, 720*9/10); as the only
    // area, it also sets the minimum to 1024 by 576.
    sizes.default_width = std::min(sizes.default_width, share(primary->width, 9));
    sizes.default_height = std::min(sizes.default_height, share(primary->height, 9));
  }
  for (const auto& area : all) {
    if (area.width <= 0 || area.height <= 0) continue;
    sizes.min_width = std::min(sizes.min_width, share(area.width, 8));
    sizes.min_height = std::min(sizes.min_height, share(area.height, 8));
  }
  sizes.min_width = std::min(sizes.min_width, sizes.default_width);
  sizes.min_height = std::min(sizes.min_height, sizes.default_height);
  return sizes;
}

}  // namespace quorvel
