#pragma once
// Identity constants and build-time configuration of the shell.

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kProductName = "Quorvel";
inline constexpr std::string_view kVersion = QUORVEL_VERSION_TEXT;
inline constexpr std::string_view kBundleId = "nl.quorvel.desktop";
inline constexpr std::string_view kDesktopFileName = "nl.quorvel.desktop.desktop";
inline constexpr std::string_view kDeepLinkScheme = "quorvel";
inline constexpr std::string_view kDevDeepLinkScheme = "quorvel-dev";
inline constexpr std::string_view kStartPath = "/dashboard";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kLocalStartPage = "index.html";
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";
// The production service: the About website, the website menu label and the
// update endpoint stay here even when QUORVEL_URL moves the service.
inline constexpr std::string_view kBuiltinServiceUrl = "https://app.quorvel.nl";
inline constexpr std::string_view kBuiltinServiceHost = "app.quorvel.nl";
// The shell serves its own pages through this scheme, host localhost.
inline constexpr std::string_view kLocalScheme = "qvapp";
inline constexpr std::string_view kLocalOrigin = "qvapp://localhost";

// The service URL text compiled into this executable (QUORVEL_URL at build
// time, else the built-in origin). Defined in its own library.
std::string_view compiled_service_url_text();

}  // namespace quorvel
