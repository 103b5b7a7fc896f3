/*
 * Checks fit_window_sizes, which takes an optional primary screen rectangle and the list of known
 * screens and returns default and minimum window sizes. In these cases the default follows the
 * primary screen and the minimum the smallest listed one, capped at the default; with no usable
 * screen the sizes are 1360 × 860 and 1100 × 700.
 */
#include "core/window_size.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// Puts the four sizes in a fixed order so EXPECT_EQ compares and prints them together.
std::vector<int> sizes_of(const WindowSizes& s) {
  return {s.default_width, s.default_height, s.min_width, s.min_height};
}

TEST(FitWindowSizes, UsualSizesWhereTheyFitSmallerWhereTheyDoNot) {
  const ScreenRect full_hd{0, 0, 1920, 1080};
  const ScreenRect full_hd_at_2{0, 0, 960, 540};
  const ScreenRect laptop{0, 27, 1366, 741};
  const ScreenRect tiny{0, 0, 5, 5};
  struct Case {
    const char* what;
    const ScreenRect* primary;
    std::vector<ScreenRect> all;
    std::vector<int> expected;  // default width, height, minimum width, height
  };
  // The expected sizes are 90% and 80% of the screen rounded down, within those caps: 0.9 × 1366 =
  // 1229.4 → 1229, and 0.8 × 5 = 4.
  const Case cases[] = {
      {"a 1920x1080 screen", &full_hd, {full_hd}, {1360, 860, 1100, 700}},
      {"the same at scale 2", &full_hd_at_2, {full_hd_at_2}, {864, 486, 768, 432}},
      {"a laptop with a panel", &laptop, {laptop}, {1229, 666, 1092, 592}},
      // The minimum fits the smallest monitor, the default the primary one.
      {"a large primary and a small second",
       &full_hd,
       {full_hd, full_hd_at_2},
       {1360, 860, 768, 432}},
      {"a small primary and a large second",
       &full_hd_at_2,
       {full_hd_at_2, full_hd},
       {864, 486, 768, 432}},
      // The minimum never exceeds the default.
      {"a primary the monitor list lacks", &full_hd_at_2, {full_hd}, {864, 486, 864, 486}},
      {"no monitors known", nullptr, {}, {1360, 860, 1100, 700}},
      {"an empty work area is ignored", nullptr, {ScreenRect{0, 0, 0, 0}}, {1360, 860, 1100, 700}},
      {"never below one pixel", &tiny, {tiny}, {4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizes_of(fit_window_sizes(c.primary, c.all)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
