/*
 * Checks how a color-scheme value read from the desktop portal maps to a ColorScheme, and whether
 * a dark theme is preferred given that scheme and the theme's own default.
 */
#include "core/color_scheme.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ColorScheme, ThePortalsValuesAndWhatGtkIsTold) {
  struct Case {
    std::uint32_t portal;
    ColorScheme scheme;
    bool dark_with_light_default, dark_with_dark_default;
  };
  // Only 1 means dark and 2 light; 0, 3 and the maximum all read as no preference, which keeps
  // whatever the theme defaults to.
  const Case cases[] = {
      {0, ColorScheme::no_preference, false, true},
      {1, ColorScheme::dark, true, true},
      {2, ColorScheme::light, false, false},
      {3, ColorScheme::no_preference, false, true},  // a value a later portal may add
      {0xffffffffu, ColorScheme::no_preference, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portal);
    EXPECT_EQ(color_scheme_from_portal(c.portal), c.scheme);
    EXPECT_EQ(prefers_dark_theme(c.scheme, false), c.dark_with_light_default);
    EXPECT_EQ(prefers_dark_theme(c.scheme, true), c.dark_with_dark_default);
  }
}

TEST(ColorScheme, AThemeTheUserNamedIsLeftAlone) {
  // No name and an empty name both count as no choice, so the desktop's scheme is followed; any
  // named theme, dark variant or not, is not.
  EXPECT_TRUE(follows_desktop_color_scheme(std::nullopt));
  EXPECT_TRUE(follows_desktop_color_scheme(""));
  EXPECT_FALSE(follows_desktop_color_scheme("Adwaita"));
  EXPECT_FALSE(follows_desktop_color_scheme("Adwaita:dark"));
}

}  // namespace
}  // namespace quorvel
