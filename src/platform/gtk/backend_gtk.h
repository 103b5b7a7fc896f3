#pragma once
// What this backend tells the core about the platform it runs on.

#include <string_view>

namespace quorvel::gtk {

// The platform name pages see in window.__QUORVEL_DESKTOP__.platform and the
// core uses to pick the menu layout.
inline constexpr std::string_view kPlatformName = "linux";

}  // namespace quorvel::gtk
