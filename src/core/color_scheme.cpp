/*
 * Maps the portal's color-scheme number to ColorScheme and decides GTK's dark-theme preference
 * from it.
 */
#include "core/color_scheme.h"

namespace quorvel {

ColorScheme color_scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColorScheme::dark;
    case 2:
      return ColorScheme::light;
    default:
      return ColorScheme::no_preference;
  }
}

bool follows_desktop_color_scheme(std::optional<std::string_view> gtk_theme) {
  // An empty GTK_THEME counts as unset, so the desktop's scheme is still followed.
  return !gtk_theme || gtk_theme->empty();
}

bool prefers_dark_theme(ColorScheme scheme, bool gtk_default) {
  switch (scheme) {
    case ColorScheme::dark:
      return true;
    case ColorScheme::light:
      return false;
    case ColorScheme::no_preference:
      break;
  }
  // Reached only for no_preference, which leaves the user's own GTK setting in force.
  return gtk_default;
}

}  // namespace quorvel
