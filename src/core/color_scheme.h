#pragma once
// Dark or light as the desktop says. The desktop's preference comes from the
// settings portal (`org.freedesktop.appearance` `color-scheme`, live through
// its SettingChanged signal); the backend turns it into GTK's dark-theme
// preference, which the window, its menus and the page's
// `prefers-color-scheme` follow.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

enum class ColorScheme { no_preference, dark, light };

// The portal's value: 1 prefers dark, 2 prefers light; 0 and any value a
// later portal may add say nothing.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// Whether the window follows the desktop's scheme: not when the user named a
// theme in GTK_THEME (`gtk_theme`, unset: nullopt), whose variant
// ("Adwaita:dark") is then the user's choice.
bool follows_desktop_color_scheme(std::optional<std::string_view> gtk_theme);

// GTK's dark-theme preference for `scheme`; without a preference, the one GTK
// had before we touched it (the user's settings.ini).
bool prefers_dark_theme(ColorScheme scheme, bool gtk_default);

}  // namespace quorvel
